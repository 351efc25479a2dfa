#pragma once
// A tmpfs of a given size mounted on a folder, in a mount namespace of this test
// process alone (the mount goes with the process). Needs root; where that is missing
// the caller skips, except under CI (LocalFixture::MustRunEverything).
#include <string>
#include <sched.h>
#include <sys/mount.h>

namespace ZelvioLibTests {

class TmpfsFolder {
public:
    // Mounts it; false (nothing mounted) where mounts cannot be made.
    bool Mount(const std::string& folder, const std::string& size) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return false;
        const std::string options = "size=" + size + ",mode=0755";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return false;
        folder_ = folder;
        return true;
    }
    ~TmpfsFolder() {
        if (!folder_.empty())
            ::umount2(folder_.c_str(), MNT_DETACH);
    }

private:
    std::string folder_;
};

} // namespace ZelvioLibTests
