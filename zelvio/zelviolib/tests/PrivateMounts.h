#pragma once
// Mounts made for a test in a mount namespace of this test process alone (they go
// with the process): a tmpfs of a given size, a bind mount, or a fresh vfat, exFAT or
// NTFS volume in an image file, mounted through FUSE as a desktop mounts a user's USB
// disk here. Needs root (and, for images, the volumes' tools and /dev/fuse); where
// that is missing the caller skips, except where mounts are Required.
#include <cstdlib>
#include <fstream>
#include <iterator>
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
    // The volume kinds of USB disks and sticks, which keep no birth times and make no
    // unnamed files; vfat and exFAT keep no user attributes either.
    enum class Volume { Vfat, Exfat, Ntfs };
    static const char* Name(Volume kind) {
        return kind == Volume::Vfat ? "vfat" : kind == Volume::Exfat ? "exFAT" : "NTFS";
    }
    // Makes a fresh 64 MiB volume of `kind` in the image file `image` and mounts it at
    // folder. False (nothing mounted; Told says why) where it cannot.
    bool Image(Volume kind, const std::string& image, const std::string& folder) {
        if (!Private())
            return told_ = "no private mount namespace", false;
        const std::string img = Quoted(image), at = Quoted(folder), log = Quoted(image + ".log");
        std::string make = "truncate -s 64M " + img + " && ";
        if (kind == Volume::Vfat)
            make += "mkfs.vfat " + img + " && fusefat -o rw+ " + img + " " + at;
        else if (kind == Volume::Exfat)
            // exFAT's FUSE driver wants a block device; the loop device goes with the
            // mount (detached while in use, it is cleared at the unmount).
            make += "mkfs.exfat " + img + " && loop=$(losetup -f --show " + img + ") && { mount.exfat-fuse \"$loop\" " +
                    at + "; made=$?; losetup -d \"$loop\"; [ $made = 0 ]; }";
        else
            make += "mkfs.ntfs -q -F -f " + img + " && ntfs-3g " + img + " " + at;
        // The drivers stay behind as daemons: they must not hold the test's output.
        const int status = std::system(("(" + make + ") </dev/null >" + log + " 2>&1").c_str());
        std::ifstream said(image + ".log");
        told_.assign(std::istreambuf_iterator<char>(said), std::istreambuf_iterator<char>());
        return Mounted(folder, status == 0 ? 0 : -1);
    }
    // What the tools said when Image last ran.
    const std::string& Told() const { return told_; }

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
    static std::string Quoted(const std::string& text) {
        std::string quoted = "'";
        for (const char c : text)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }
    bool Mounted(const std::string& folder, int result) {
        if (result != 0)
            return false;
        folders_.push_back(folder);
        return true;
    }

    bool private_ = false;
    std::vector<std::string> folders_;
    std::string told_;
};

} // namespace ZelvioLibTests
