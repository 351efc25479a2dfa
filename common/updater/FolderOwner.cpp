/*
 * Changes ownership through open descriptors, so no path is looked up again; a non-root process or
 * a root-owned folder needs no change and counts as success.
 */
#include "updater/FolderOwner.h"

#include <sys/stat.h>
#include <unistd.h>

namespace Updater {

bool CFolderOwner::GiveTo(int folderFd, int fd) {
    if (::geteuid() != 0) return true;
    struct stat folder {};
    if (::fstat(folderFd, &folder) != 0) return false;
    return folder.st_uid == 0 || ::fchown(fd, folder.st_uid, folder.st_gid) == 0;
}

} // namespace Updater
