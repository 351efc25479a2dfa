#pragma once
// Mounts made for a test in a mount namespace of this test process alone (they go
// with the process): a tmpfs of a given size, or a bind mount. Needs root; where that
// is missing the caller skips, except where mounts are Required.
#include <cstdlib>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/mount.h>

namespace ZelvioLibTests {

class PrivateMounts {
public:
    // CI machines have everything a test needs: there a mount that cannot be made is a
    // failure, elsewhere the test skips itself.
    static bool Required() {
        const char* ci = std::getenv("CI");
        return ci != nullptr && std::string(ci) == "true";
    }

    // False (nothing mounted) where mounts cannot be made.
    bool Tmpfs(const std::string& folder, const std::string& size) {
        const std::string options = "size=" + size + ",mode=0755";
        return Private() && Mounted(folder, ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()));
    }
    bool Bind(const std::string& from, const std::string& to) {
        return Private() && Mounted(to, ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr));
    }
    // The folder as a read-only mount of itself: not even root can write it.
    bool ReadOnly(const std::string& folder) {
        return Bind(folder, folder) &&
               ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    ~PrivateMounts() {
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
    }

private:
    bool Private() {
        if (!private_)
            private_ = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        return private_;
    }
    bool Mounted(const std::string& folder, int result) {
        if (result != 0)
            return false;
        folders_.push_back(folder);
        return true;
    }

    bool private_ = false;
    std::vector<std::string> folders_;
};

} // namespace ZelvioLibTests
