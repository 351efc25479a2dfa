#include "updater/FolderLock.h"

#include "updater/FolderOwner.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Updater {

int CFolderLock::OpenLockFile(int folderFd) {
    constexpr int flags = O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    int fd = ::openat(folderFd, FileName, flags | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        if (!CFolderOwner::GiveTo(folderFd, fd)) {
            ::close(fd);
            ::unlinkat(folderFd, FileName, 0);
            return -1;
        }
        return fd;
    }
    if (errno != EEXIST) return -1;
    fd = ::openat(folderFd, FileName, flags);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

CFolderLock::CFolderLock(const std::string& folder) {
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return;
    fd_ = OpenLockFile(folderFd);
    ::close(folderFd);
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

CFolderLock::~CFolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

} // namespace Updater
