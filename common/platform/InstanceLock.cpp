#include "platform/InstanceLock.h"

#include "base/CLog.h"
#include "base/String.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

std::string CInstanceLock::DefaultFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && runtime[0] == '/' ? std::string(runtime) : std::string("/run/lock");
}

void CInstanceLock::GiveToFolderOwner(int fd, const std::string& folder) {
    if (::geteuid() != 0) return;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || st.st_uid == 0) return;
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
        Base::CLog::Instance().Write(1, u"Could not give the lock file %s to its folder's owner",
                                     Base::String::FromUtf8(path_));
    }
}

CInstanceLock::CInstanceLock(const std::string& name) : CInstanceLock(DefaultFolder(), name) {}

CInstanceLock::CInstanceLock(const std::string& folder, const std::string& name)
    : path_(folder + "/" + name + ".lock") {
    // /run/lock is shared by every user: never follow a link someone planted there.
    constexpr int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
    int fd = ::open(path_.c_str(), flags | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        GiveToFolderOwner(fd, folder);
    } else if (errno == EEXIST) {
        fd = ::open(path_.c_str(), flags);
    }
    if (fd < 0) {
        error_ = errno;
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error_ = errno;
        heldElsewhere_ = error_ == EWOULDBLOCK;
        ::close(fd);
        return;
    }
    fd_ = fd;
}

CInstanceLock::~CInstanceLock() {
    // Unlock explicitly rather than rely on the close: a child started a moment ago may
    // still hold a copy of the descriptor until its exec closes it. The file stays for
    // the next run.
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}

} // namespace Platform
