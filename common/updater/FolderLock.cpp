#include "updater/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Updater {

CFolderLock::CFolderLock(const std::string& folder) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

CFolderLock::~CFolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

} // namespace Updater
