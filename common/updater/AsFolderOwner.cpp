#include "updater/AsFolderOwner.h"

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Updater {

CAsFolderOwner::CAsFolderOwner(int folderFd) {
    if (::geteuid() != 0) {
        ready_ = true;
        return;
    }
    struct stat folder {};
    if (::fstat(folderFd, &folder) != 0) return;
    if (folder.st_uid == 0) {
        ready_ = true;
        return;
    }
    // Per thread: the kernel keeps these for each thread and the C library changes
    // them for the calling one only. Leaving fsuid 0 also drops the capabilities that
    // pass over file permissions.
    previousGid_ = static_cast<unsigned>(::setfsgid(folder.st_gid));
    previousUid_ = static_cast<unsigned>(::setfsuid(folder.st_uid));
    changed_ = true;
    // Asking with an invalid id answers the current one.
    ready_ = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == folder.st_uid &&
             static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))) == folder.st_gid;
}

CAsFolderOwner::~CAsFolderOwner() {
    if (!changed_) return;
    ::setfsuid(previousUid_);
    ::setfsgid(previousGid_);
}

} // namespace Updater
