#include "InjectedFolderReads.h"

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ZelvioLibTests {
namespace {

struct Pass {
    InjectedFolderReads::Read read;
    bool rewound = false;  // set back to the start since its last read
};

struct Armed {
    std::mutex mutex;
    std::shared_ptr<const InjectedFolderReads::Before> before;
    dev_t device = 0;
    ino_t inode = 0;
    std::map<int, Pass> passes;  // by descriptor
};

Armed& State() {
    static Armed armed;
    return armed;
}

bool IsTheFolder(const Armed& armed, int fd) {
    struct stat status {};
    return armed.before && ::fstat(fd, &status) == 0 && status.st_dev == armed.device && status.st_ino == armed.inode;
}

// Where a read of the folder stands, and what to run before it; nothing for other folders.
std::shared_ptr<const InjectedFolderReads::Before> Judge(int fd, InjectedFolderReads::Read& read) {
    Armed& armed = State();
    std::lock_guard<std::mutex> hold(armed.mutex);
    if (!IsTheFolder(armed, fd))
        return nullptr;
    Pass& pass = armed.passes[fd];
    if (::syscall(SYS_lseek, fd, 0, SEEK_CUR) == 0) {
        // At the start without a rewind: the descriptor is a new opening of the folder.
        pass.read.rewinds = pass.rewound ? pass.read.rewinds + 1 : 0;
        pass.read.sinceStart = 0;
    } else {
        ++pass.read.sinceStart;
    }
    pass.rewound = false;
    read = pass.read;
    return armed.before;
}

void NoteRewind(int fd) {
    Armed& armed = State();
    std::lock_guard<std::mutex> hold(armed.mutex);
    if (IsTheFolder(armed, fd))
        armed.passes[fd].rewound = true;
}

} // namespace

InjectedFolderReads::InjectedFolderReads(const std::string& folder, Before before) {
    struct stat status {};
    ::stat(folder.c_str(), &status);
    Armed& armed = State();
    std::lock_guard<std::mutex> hold(armed.mutex);
    armed.device = status.st_dev;
    armed.inode = status.st_ino;
    armed.passes.clear();
    armed.before = std::make_shared<const Before>(std::move(before));
}

InjectedFolderReads::~InjectedFolderReads() {
    Armed& armed = State();
    std::lock_guard<std::mutex> hold(armed.mutex);
    armed.before = nullptr;
}

} // namespace ZelvioLibTests

// In front of the C library's: the code under test reads folders with getdents64, and
// goes back to a folder's start with lseek.
extern "C" ssize_t getdents64(int fd, void* buffer, size_t length) noexcept {
    ZelvioLibTests::InjectedFolderReads::Read read;
    if (const auto before = ZelvioLibTests::Judge(fd, read))
        if (const int error = (*before)(read); error != 0) {
            errno = error;
            return -1;
        }
    return ::syscall(SYS_getdents64, fd, buffer, length);
}

extern "C" off_t lseek(int fd, off_t offset, int whence) noexcept {
    const off_t at = ::syscall(SYS_lseek, fd, offset, whence);
    if (at == 0 && whence == SEEK_SET)
        ZelvioLibTests::NoteRewind(fd);
    return at;
}
