/*
 * Puts its own definitions of several C library calls in front of the real ones, so that a test
 * can fail, shorten, alter or count them. Guard objects set the state on construction and clear it
 * on destruction; the replaced calls read that state each time they run. The hooks and switches
 * are atomics seen by the whole process, while the counters belong to one thread. A replaced call
 * first consults its hook or switch, then either answers with an errno or goes on to the system.
 */
#include "InjectedCalls.h"

#include <atomic>
#include <cstdarg>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace ZelvioLibTests::InjectedCalls {

namespace {

std::atomic<const BeforeFlock*> flockHook {nullptr};
// Per thread, so a hook that itself calls flock goes straight to the system instead of recursing,
// while other threads' calls still run the hook.
thread_local bool inFlockHook = false;
std::atomic<const BeforeWrite*> writeHook {nullptr};
thread_local bool inWriteHook = false;
std::atomic<const BeforeClose*> closeHook {nullptr};
thread_local bool inCloseHook = false;
std::atomic<const BeforeRename*> renameHook {nullptr};
thread_local bool inRenameHook = false;
std::atomic<const BeforeOpen*> openHook {nullptr};
thread_local bool inOpenHook = false;
std::atomic<bool> noBirthTimes {false};
std::atomic<unsigned long long> noBirthDevice {0};
std::atomic<bool> noAttributes {false};
std::atomic<unsigned long long> noAttributesDevice {0};
std::atomic<bool> noUnnamedFiles {false};
std::atomic<bool> noLastingMountNumbers {false};
// statx's mask bit of a mount's lasting number (Linux 6.8).
constexpr unsigned kLastingMountNumber = 0x00004000U;
// Null unless this thread holds a CountedCalls; being per thread, the counts need no lock.
thread_local CountedCalls::Counts* counted = nullptr;

// Whether fd lies on the device whose attribute calls fail.
bool LacksAttributes(int fd) {
    struct stat status {};
    // The switch is tested first, so an unarmed process pays for no fstat. A descriptor that fstat
    // rejects counts as not lacking attributes, and the system call then reports its own error.
    return noAttributes.load() && ::fstat(fd, &status) == 0 && status.st_dev == noAttributesDevice.load();
}

} // namespace

std::string PathOf(int fd) {
    char target[4096] = {};
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

FlockGuard::FlockGuard(BeforeFlock hook) { flockHook = new BeforeFlock(std::move(hook)); }
// The pointer is cleared before the hook is freed, so a call that starts afterwards finds none.
FlockGuard::~FlockGuard() { delete flockHook.exchange(nullptr); }

WriteGuard::WriteGuard(BeforeWrite hook) { writeHook = new BeforeWrite(std::move(hook)); }
WriteGuard::~WriteGuard() { delete writeHook.exchange(nullptr); }

CloseGuard::CloseGuard(BeforeClose hook) { closeHook = new BeforeClose(std::move(hook)); }
CloseGuard::~CloseGuard() { delete closeHook.exchange(nullptr); }

RenameGuard::RenameGuard(BeforeRename hook) { renameHook = new BeforeRename(std::move(hook)); }
RenameGuard::~RenameGuard() { delete renameHook.exchange(nullptr); }

OpenGuard::OpenGuard(BeforeOpen hook) { openHook = new BeforeOpen(std::move(hook)); }
OpenGuard::~OpenGuard() { delete openHook.exchange(nullptr); }

NoBirthTimes::NoBirthTimes(const char* path) {
    struct stat status {};
    if (::stat(path, &status) == 0) {
        // The device is stored before the switch, so a thread that sees the switch on also sees
        // the right device. If stat fails, nothing is armed.
        noBirthDevice = status.st_dev;
        noBirthTimes = true;
    }
}
NoBirthTimes::~NoBirthTimes() { noBirthTimes = false; }

NoLastingMountNumbers::NoLastingMountNumbers() { noLastingMountNumbers = true; }
NoLastingMountNumbers::~NoLastingMountNumbers() { noLastingMountNumbers = false; }

NoAttributes::NoAttributes(const char* path) {
    struct stat status {};
    if (::stat(path, &status) == 0) {
        noAttributesDevice = status.st_dev;
        noAttributes = true;
    }
}
NoAttributes::~NoAttributes() { noAttributes = false; }

NoUnnamedFiles::NoUnnamedFiles() { noUnnamedFiles = true; }
NoUnnamedFiles::~NoUnnamedFiles() { noUnnamedFiles = false; }

CountedCalls::CountedCalls() { counted = new Counts(); }
CountedCalls::~CountedCalls() { delete std::exchange(counted, nullptr); }
// Reads the calling thread's counters, so it must be called on the thread that made the object.
CountedCalls::Counts CountedCalls::get_Counts() const { return *counted; }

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
    // A raw system call, since calling flock by name would come back into this function.
    return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

extern "C" ssize_t write(int fd, const void* data, size_t count) {
    const BeforeWrite* hook = writeHook.load();
    if (hook != nullptr && !inWriteHook) {
        inWriteHook = true;
        const int error = (*hook)(fd);
        inWriteHook = false;
        // A write of one byte cannot be halved, so here the error surfaces. With a hook that keeps
        // failing, a caller writing 10 bytes in a loop gets 5, 2, 1 and 1 written, then the error
        // on the last byte.
        if (error != 0 && count <= 1) {
            errno = error;
            return -1;
        }
        if (error != 0)
            count /= 2;
    }
    return static_cast<ssize_t>(::syscall(SYS_write, fd, data, count));
}

// The close goes on to the one the process would have called without this one (the C
// library's, or a sanitizer's that must see every descriptor close), not straight to the
// system.
extern "C" int close(int fd) {
    const BeforeClose* hook = closeHook.load();
    if (hook != nullptr && !inCloseHook) {
        inCloseHook = true;
        (*hook)(fd);
        inCloseHook = false;
    }
    using Close = int (*)(int);
    // Looked up once, on the first close; RTLD_NEXT skips this definition and finds the following
    // one.
    static const Close next = reinterpret_cast<Close>(::dlsym(RTLD_NEXT, "close"));
    return next != nullptr ? next(fd) : static_cast<int>(::syscall(SYS_close, fd));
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
    if (counted != nullptr)
        ++counted->statx;
    const int result = static_cast<int>(::syscall(SYS_statx, folder, path, flags, mask, status));
    // statx gives the device as major and minor, so they are joined to compare with the st_dev
    // saved by the guard.
    if (result == 0 && noBirthTimes.load() &&
        makedev(status->stx_dev_major, status->stx_dev_minor) == noBirthDevice.load()) {
        status->stx_mask &= ~STATX_BTIME;
        status->stx_btime = {};
    }
    // Only when the caller asked for the lasting number: the kernel returns it in the same field
    // as the ordinary mount number, which other callers still get.
    if (result == 0 && noLastingMountNumbers.load() && (mask & kLastingMountNumber) != 0) {
        status->stx_mask &= ~kLastingMountNumber;
        status->stx_mnt_id = 0;
    }
    return result;
}

extern "C" int openat(int folder, const char* path, int flags, ...) {
    mode_t mode = 0;
    // The mode argument exists only when a file may be made. O_TMPFILE includes the O_DIRECTORY
    // bit, so all its bits are compared; a plain folder open would otherwise match.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    if (counted != nullptr)
        ++counted->openat;
    // Comes after the counting and before the hook: a refused open is counted, but the hook never
    // hears of it.
    if ((flags & O_TMPFILE) == O_TMPFILE && noUnnamedFiles.load()) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (const BeforeOpen* hook = openHook.load(); hook != nullptr && !inOpenHook) {
        inOpenHook = true;
        const int error = (*hook)(folder, path, flags);
        inOpenHook = false;
        if (error != 0) {
            errno = error;
            return -1;
        }
    }
    return static_cast<int>(::syscall(SYS_openat, folder, path, flags, mode));
}

extern "C" int fstatfs(int fd, struct statfs* status) {
    if (counted != nullptr)
        ++counted->fstatfs;
    return static_cast<int>(::syscall(SYS_fstatfs, fd, status));
}

extern "C" int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
    if (LacksAttributes(fd)) {
        errno = ENOTSUP;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fsetxattr, fd, name, value, size, flags));
}

extern "C" ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) {
    if (LacksAttributes(fd)) {
        errno = ENOTSUP;
        return -1;
    }
    return static_cast<ssize_t>(::syscall(SYS_fgetxattr, fd, name, value, size));
}

extern "C" int fremovexattr(int fd, const char* name) {
    if (LacksAttributes(fd)) {
        errno = ENOTSUP;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fremovexattr, fd, name));
}
