#include "FailingFolderReads.h"

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ZelvioLibTests {
namespace {

struct Armed {
    std::mutex mutex;
    bool on = false;
    dev_t device = 0;
    ino_t inode = 0;
    int goodReads = 0;
    int error = 0;
    std::map<int, int> readsByFd;  // reads since the descriptor was at the folder's start
    std::atomic<int> failed{0};
};

Armed& State() {
    static Armed armed;
    return armed;
}

// -1 with errno set when the read is to fail; 0 otherwise.
int Judge(int fd) {
    Armed& armed = State();
    std::lock_guard<std::mutex> hold(armed.mutex);
    struct stat status {};
    if (!armed.on || ::fstat(fd, &status) != 0 || status.st_dev != armed.device || status.st_ino != armed.inode)
        return 0;
    if (::lseek(fd, 0, SEEK_CUR) == 0)
        armed.readsByFd[fd] = 0;
    if (armed.readsByFd[fd]++ < armed.goodReads)
        return 0;
    ++armed.failed;
    errno = armed.error;
    return -1;
}

} // namespace

FailingFolderReads::FailingFolderReads(const std::string& folder, int goodReads, int error) {
    struct stat status {};
    ::stat(folder.c_str(), &status);
    Armed& armed = State();
    std::lock_guard<std::mutex> hold(armed.mutex);
    armed.device = status.st_dev;
    armed.inode = status.st_ino;
    armed.goodReads = goodReads;
    armed.error = error;
    armed.readsByFd.clear();
    armed.failed = 0;
    armed.on = true;
}

FailingFolderReads::~FailingFolderReads() {
    Armed& armed = State();
    std::lock_guard<std::mutex> hold(armed.mutex);
    armed.on = false;
}

int FailingFolderReads::Failed() { return State().failed.load(); }

} // namespace ZelvioLibTests

// In front of the C library's: the code under test reads folders with getdents64.
extern "C" ssize_t getdents64(int fd, void* buffer, size_t length) noexcept {
    if (ZelvioLibTests::Judge(fd) != 0)
        return -1;
    return ::syscall(SYS_getdents64, fd, buffer, length);
}
