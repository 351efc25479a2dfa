#include "platform/InstanceLock.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Platform {

std::string CInstanceLock::DefaultFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && runtime[0] == '/' ? std::string(runtime) : std::string("/run/lock");
}

CInstanceLock::CInstanceLock(const std::string& name) : CInstanceLock(DefaultFolder(), name) {}

CInstanceLock::CInstanceLock(const std::string& folder, const std::string& name)
    : path_(folder + "/" + name + ".lock") {
    // /run/lock is shared by every user: never follow a link someone planted there.
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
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
