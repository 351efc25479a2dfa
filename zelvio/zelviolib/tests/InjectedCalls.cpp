#include "InjectedCalls.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ZelvioLibTests::InjectedCalls {

namespace {

std::atomic<const BeforeFlock*> flockHook {nullptr};
thread_local bool inFlockHook = false;
std::atomic<const BeforeWrite*> writeHook {nullptr};
thread_local bool inWriteHook = false;
std::atomic<const BeforeRename*> renameHook {nullptr};
thread_local bool inRenameHook = false;
std::atomic<bool> noBirthTimes {false};
std::atomic<unsigned long long> noBirthDevice {0};

} // namespace

FlockGuard::FlockGuard(BeforeFlock hook) { flockHook = new BeforeFlock(std::move(hook)); }
FlockGuard::~FlockGuard() { delete flockHook.exchange(nullptr); }

WriteGuard::WriteGuard(BeforeWrite hook) { writeHook = new BeforeWrite(std::move(hook)); }
WriteGuard::~WriteGuard() { delete writeHook.exchange(nullptr); }

RenameGuard::RenameGuard(BeforeRename hook) { renameHook = new BeforeRename(std::move(hook)); }
RenameGuard::~RenameGuard() { delete renameHook.exchange(nullptr); }

NoBirthTimes::NoBirthTimes(const char* path) {
    struct stat status {};
    if (::stat(path, &status) == 0) {
        noBirthDevice = status.st_dev;
        noBirthTimes = true;
    }
}
NoBirthTimes::~NoBirthTimes() { noBirthTimes = false; }

} // namespace ZelvioLibTests::InjectedCalls

using namespace ZelvioLibTests::InjectedCalls;

extern "C" int flock(int fd, int operation) {
    const BeforeFlock* hook = flockHook.load();
    if (hook != nullptr && !inFlockHook) {
        inFlockHook = true;
        const int error = (*hook)(fd, operation);
        inFlockHook = false;
        if (error != 0) {
            errno = error;
            return -1;
        }
    }
    return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

extern "C" ssize_t write(int fd, const void* data, size_t count) {
    const BeforeWrite* hook = writeHook.load();
    if (hook != nullptr && !inWriteHook) {
        inWriteHook = true;
        const int error = (*hook)(fd);
        inWriteHook = false;
        if (error != 0 && count <= 1) {
            errno = error;
            return -1;
        }
        if (error != 0)
            count /= 2;
    }
    return static_cast<ssize_t>(::syscall(SYS_write, fd, data, count));
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
    const BeforeRename* hook = renameHook.load();
    if (hook != nullptr && !inRenameHook) {
        inRenameHook = true;
        const int error = (*hook)(toFolder, to);
        inRenameHook = false;
        if (error != 0) {
            errno = error;
            return -1;
        }
    }
    return static_cast<int>(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}

extern "C" int statx(int folder, const char* path, int flags, unsigned int mask, struct statx* status) {
    const int result = static_cast<int>(::syscall(SYS_statx, folder, path, flags, mask, status));
    if (result == 0 && noBirthTimes.load() &&
        makedev(status->stx_dev_major, status->stx_dev_minor) == noBirthDevice.load()) {
        status->stx_mask &= ~STATX_BTIME;
        status->stx_btime = {};
    }
    return result;
}
