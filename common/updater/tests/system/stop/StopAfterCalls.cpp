// Preloaded into the Updater by the tests: ends the process, as a kill would, right
// after the Nth call of one file-system function has been made. Which call and N
// come from QUOLVEX_STOP_AFTER ("renameat2:3", "unlinkat:1" or "mkdirat:1"), read as the process
// starts.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

char g_call[32];
long g_limit = 0;
std::atomic<long> g_count{0};

__attribute__((constructor)) void ReadLimit() {
    const char* given = std::getenv("QUOLVEX_STOP_AFTER");
    const char* colon = given ? std::strchr(given, ':') : nullptr;
    if (!colon || static_cast<std::size_t>(colon - given) >= sizeof g_call) return;
    std::memcpy(g_call, given, static_cast<std::size_t>(colon - given));
    g_limit = std::atol(colon + 1);
}

void Counted(const char* call) {
    if (g_limit > 0 && std::strcmp(call, g_call) == 0 && ++g_count == g_limit) ::_exit(99);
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
