/*
 * Opens or creates the lock file through the folder's descriptor, then asks for an exclusive flock
 * without waiting. The constructor does both and leaves the outcome in the state, the error number
 * and the descriptor, which the other methods read. The descriptor stays open for the object's
 * life, since closing it is what gives the lock up.
 */
#include "updater/FolderLock.h"

#include "updater/AsFolderOwner.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Updater {

int CFolderLock::OpenLockFile(int folderFd) {
    constexpr int flags = O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    const CAsFolderOwner owner(folderFd);
    if (!owner.IsReady()) {
        error_ = EPERM;
        return -1;
    }
    // Creating exclusively first tells a new file from one already there; if that file vanishes
    // before the second open, that open fails with ENOENT and the state stays Failed.
    int fd = ::openat(folderFd, FileName, flags | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) return fd;
    if (errno == EEXIST) fd = ::openat(folderFd, FileName, flags);
    struct stat st {};
    if (fd < 0) {
        error_ = errno;
        // A link (O_NOFOLLOW), a socket or a folder, or anything but a regular file that
        // the folder's owner may not open: not the installer's file.
        if (error_ == ELOOP || error_ == ENXIO || error_ == EISDIR ||
            (::fstatat(folderFd, FileName, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)))
            state_ = State::NotAFile;
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = errno;
        state_ = State::NotAFile;
        ::close(fd);
        return -1;
    }
    return fd;
}

CFolderLock::CFolderLock(int folderFd) {
    fd_ = OpenLockFile(folderFd);
    if (fd_ < 0) return;
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        state_ = State::Held;
    } else {
        error_ = errno;
        // EWOULDBLOCK means that another open of the file holds the lock; fd_ then stays open, but
        // without the lock.
        state_ = error_ == EWOULDBLOCK ? State::HeldElsewhere : State::Failed;
    }
}

CFolderLock::~CFolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::string CFolderLock::Why(const std::string& folder) const {
    switch (state_) {
    case State::Held: return std::string();
    case State::HeldElsewhere: return "Another Updater is working on " + folder;
    case State::NotAFile:
        return std::string("The lock file ") + FileName + " in " + folder +
               " is not a regular file; remove it for the Updater to work on the folder";
    case State::Failed: break;
    }
    return std::string("The lock file ") + FileName + " in " + folder + " cannot be opened: " + std::strerror(error_);
}

} // namespace Updater
