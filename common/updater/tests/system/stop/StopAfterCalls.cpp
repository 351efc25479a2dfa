// Preloaded into the Updater by the tests: ends the process, as a kill would, right
// after the Nth call of one file-system function has been made. Which call and N
// come from QUOLVEX_STOP_AFTER ("renameat2:3", "unlinkat:1", "mkdirat:1" or
// "flock:2"), read as the process starts.
//
// Or holds it there instead, so that the test can change the folder between two
// steps: QUOLVEX_PAUSE_AFTER names the call the same way, and QUOLVEX_PAUSE_FD an
// inherited socket. After that call the process writes one byte to the socket and
// goes on only when it reads one back (or the socket closes).
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// One call to watch: its name and the count at which it acts.
struct Watch {
    char call[32] = {};
    long limit = 0;
    std::atomic<long> count{0};

    void Read(const char* given) {
        const char* colon = given ? std::strchr(given, ':') : nullptr;
        if (!colon || static_cast<std::size_t>(colon - given) >= sizeof call) return;
        std::memcpy(call, given, static_cast<std::size_t>(colon - given));
        limit = std::atol(colon + 1);
    }
    bool Reached(const char* name) { return limit > 0 && std::strcmp(name, call) == 0 && ++count == limit; }
};

Watch g_stop, g_pause;
int g_pauseFd = -1;

__attribute__((constructor)) void ReadLimit() {
    g_stop.Read(std::getenv("QUOLVEX_STOP_AFTER"));
    g_pause.Read(std::getenv("QUOLVEX_PAUSE_AFTER"));
    const char* fd = std::getenv("QUOLVEX_PAUSE_FD");
    if (fd) g_pauseFd = std::atoi(fd);
}

void Pause() {
    const int saved = errno;
    char byte = 'p';
    ssize_t n;
    while ((n = ::write(g_pauseFd, &byte, 1)) < 0 && errno == EINTR) {
    }
    if (n == 1)
        while (::read(g_pauseFd, &byte, 1) < 0 && errno == EINTR) {
        }
    errno = saved;
}

void Counted(const char* call) {
    if (g_stop.Reached(call)) ::_exit(99);
    if (g_pauseFd >= 0 && g_pause.Reached(call)) Pause();
}

} // namespace

extern "C" int renameat2(int oldFd, const char* oldPath, int newFd, const char* newPath, unsigned flags) {
    using Real = int (*)(int, const char*, int, const char*, unsigned);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "renameat2"));
    const int result = real(oldFd, oldPath, newFd, newPath, flags);
    Counted("renameat2");
    return result;
}

extern "C" int unlinkat(int fd, const char* path, int flags) {
    using Real = int (*)(int, const char*, int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "unlinkat"));
    const int result = real(fd, path, flags);
    Counted("unlinkat");
    return result;
}

extern "C" int mkdirat(int fd, const char* path, mode_t mode) {
    using Real = int (*)(int, const char*, mode_t);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "mkdirat"));
    const int result = real(fd, path, mode);
    Counted("mkdirat");
    return result;
}

extern "C" int flock(int fd, int operation) {
    using Real = int (*)(int, int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "flock"));
    const int result = real(fd, operation);
    Counted("flock");
    return result;
}
