#pragma once
// The places a benchmark works in: a folder of its own, and a mount namespace of its own
// for the volumes it mounts (they go with the process).
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

namespace BenchFolders {

// A new folder named prefix-XXXXXX in $QUOLVEX_BENCH_DIR, else $TMPDIR, else /tmp;
// empty when it could not be made.
inline std::filesystem::path MakeRoot(const std::string& prefix) {
    const char* base = std::getenv("QUOLVEX_BENCH_DIR");
    if (base == nullptr || *base != '/')
        base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base == '/' ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    return ::mkdtemp(pattern.data()) != nullptr ? std::filesystem::path(pattern) : std::filesystem::path();
}

// Puts the process in a mount namespace of its own, whose mounts nobody else sees: empty,
// or why it cannot (`why` says what the benchmark needs root for).
inline std::string EnterOwnMountNamespace(const std::string& why) {
    if (::geteuid() != 0)
        return "needs root, for " + why;
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "no private mount namespace";
    return std::string();
}

} // namespace BenchFolders
