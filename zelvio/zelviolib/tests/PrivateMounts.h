#pragma once
// Mounts made for a test in a mount namespace of this test process alone (they go
// with the process, and nothing other tests mount or unmount changes its table): a
// tmpfs of a given size, a bind mount, an overlay, or a fresh vfat, exFAT or NTFS
// volume in an image file, mounted through FUSE as a desktop mounts a user's USB disk
// here, or an ext4 one on a loop device; such a volume can be unmounted and mounted
// again, as a disk that is unplugged and comes back. Needs root (and, for images, the
// volumes' tools and /dev/fuse); where that is missing the caller skips, except where
// mounts are Required.
#include "testsupport/OwnMountNamespace.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ZelvioLibTests {

class PrivateMounts {
public:
    // CI machines have everything a test needs: there a mount that cannot be made is a
    // failure, elsewhere the test skips itself.
    static bool Required() {
        const char* ci = std::getenv("CI");
        return ci != nullptr && std::string(ci) == "true";
    }

    // Puts what was written to the volume that holds folder on its device: that volume's
    // flush alone, never the machine's (a `sync` would reach the sticks that tests beside
    // this one let fail on purpose, and make them fail before their time).
    static bool SyncVolume(const std::string& folder) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool synced = fd >= 0 && ::syncfs(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        return synced;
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
    // `lower` under `upper` (with `work`, an empty folder on upper's volume) at folder, as a
    // container's root is: a folder of the lower layer cannot be renamed (EXDEV).
    bool Overlay(const std::string& lower, const std::string& upper, const std::string& work,
                 const std::string& folder) {
        const std::string options =
            "lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work + ",redirect_dir=off";
        return Private() && Mounted(folder, ::mount("overlay", folder.c_str(), "overlay", 0, options.c_str()));
    }
    // The volume kinds of USB disks and sticks, which keep no birth times and make no
    // unnamed files; vfat and exFAT keep no user attributes either, and number their
    // entries anew at each mount. Ext4 is made with 128-byte inodes: whole-second times
    // and no birth times, on a loop device as a disk's partition is; so is btrfs, whose
    // files bear their subvolume's device number, not the one the mount table gives.
    // Ext2 is ext4's driver without a journal, as some sticks are formatted: it stays
    // writable when a file's data does not reach its disk, and tells that once, to the
    // first flush that asks, as the kernel's vfat and exFAT drivers do.
    // Two kinds are known by their place alone: vfat through a FUSE driver that names no
    // device (as a share's, or a driver's that hides its disk), and a tmpfs, which has
    // no image and holds nothing once unmounted (mounted again, it is a new, empty one).
    enum class Volume { Vfat, Exfat, Ntfs, Ext4, Btrfs, VfatByPlace, Tmpfs, Ext2 };
    static const char* Name(Volume kind) {
        switch (kind) {
        case Volume::Vfat: return "vfat";
        case Volume::Exfat: return "exFAT";
        case Volume::Ntfs: return "NTFS";
        case Volume::Ext4: return "ext4";
        case Volume::Btrfs: return "btrfs";
        case Volume::VfatByPlace: return "vfat known by its place";
        case Volume::Tmpfs: return "tmpfs";
        case Volume::Ext2: return "ext2";
        }
        return "";
    }
    // Makes a fresh 64 MiB volume of `kind` in the image file `image` (a tmpfs, in none:
    // the image names it, as Unmount and MountAgain take it) and mounts it at folder, a
    // volume on a loop device (ext4, ext2, btrfs) with the mount options `options` when
    // given (such as errors=remount-ro). False (nothing mounted; Told says why) where it
    // cannot.
    bool Image(Volume kind, const std::string& image, const std::string& folder, const std::string& options = "") {
        if (!Private())
            return told_ = "no private mount namespace", false;
        if (kind == Volume::Tmpfs)
            return Run(MountCommand(kind, image, folder), image) && Mounted(folder, image);
        const std::string img = Quoted(image);
        std::string make = "truncate -s 64M " + img + " && ";
        if (kind == Volume::Vfat || kind == Volume::VfatByPlace)
            make += "mkfs.vfat " + img;
        else if (kind == Volume::Exfat)
            make += "mkfs.exfat " + img;
        else if (kind == Volume::Ntfs)
            make += "mkfs.ntfs -q -F -f " + img;
        else if (kind == Volume::Btrfs)
            make += "mkfs.btrfs -q -f --mixed " + img;
        else if (kind == Volume::Ext2)
            make += "mkfs.ext2 -q -F " + img;
        else
            make += "mkfs.ext4 -q -F -I 128 " + img;
        return Run(make + " && " + MountCommand(kind, image, folder, options), image) && Mounted(folder, image);
    }

    // Whether a volume mounted again gets the device number it had (as it often does)
    // or, as a replugged disk or another loop device gives it, another one.
    enum class Device { AsItComes, Another };
    // Unmounts the volume at folder and waits until its driver has let go of the image;
    // false when it cannot be unmounted.
    bool Unmount(const std::string& image, const std::string& folder) {
        if (::umount2(folder.c_str(), 0) != 0)
            return told_ = "cannot unmount " + folder, false;
        folders_.erase(std::remove(folders_.begin(), folders_.end(), folder), folders_.end());
        for (int tries = 0; tries < 200; ++tries) {
            if (!InUse(image))
                return true;
            ::usleep(50 * 1000);
        }
        return told_ = "the driver of " + image + " goes on holding it", false;
    }
    // Pulls the volume at folder out as a USB disk is pulled out while in use: detached
    // from the mounts at once (a lazy unmount; what is open on it stays open) and its
    // FUSE driver ended, so that every call on what is still open fails from then on.
    // False when there is no driver holding the image to end.
    bool PullOut(const std::string& image, const std::string& folder) {
        const std::vector<pid_t> drivers = Drivers(image, folder);
        if (drivers.empty())
            return told_ = "no driver holds " + image, false;
        if (::umount2(folder.c_str(), MNT_DETACH) != 0)
            return told_ = "cannot detach " + folder, false;
        folders_.erase(std::remove(folders_.begin(), folders_.end(), folder), folders_.end());
        for (const pid_t driver : drivers)
            ::kill(driver, SIGKILL);
        // The kernel may hold the image's loop device until what is open on the volume
        // is closed: only the driver is waited for.
        for (int tries = 0; tries < 200; ++tries) {
            if (Holders(image).empty())
                return true;
            ::usleep(50 * 1000);
        }
        return told_ = "the driver of " + image + " goes on running", false;
    }
    // Stops the FUSE driver of the image mounted at folder where it is, as a disk that
    // stops answering: each call on the volume waits from then on, until PullOut ends
    // the driver. False when there is no driver holding the image.
    bool Freeze(const std::string& image, const std::string& folder) {
        const std::vector<pid_t> drivers = Drivers(image, folder);
        if (drivers.empty())
            return told_ = "no driver holds " + image, false;
        for (const pid_t driver : drivers)
            ::kill(driver, SIGSTOP);
        // A signal is delivered after kill returns: the driver may answer a call meanwhile.
        for (int tries = 0; tries < 200; ++tries) {
            if (std::all_of(drivers.begin(), drivers.end(), Stopped))
                return true;
            ::usleep(5 * 1000);
        }
        return told_ = "the driver of " + image + " does not stop", false;
    }
    // How a disk's worn sector fails: every read from it on fails (EIO), or it reads
    // back as zeros.
    enum class Worn { Unreadable, Zeroed };
    // Wears out the sector of the ext4 volume at folder that holds the extended
    // attributes of `file`: what the volume holds is written out first (its journal
    // emptied), then the image is cut short there (its loop device keeps its size), or
    // the block is overwritten with zeros, and the disk's cache is dropped. The bytes
    // are kept for Mend. False where it cannot.
    bool WearOut(Worn worn, const std::string& image, const std::string& folder, const std::string& file) {
        const std::string at = Quoted(folder);
        if (!Run("fsfreeze -f " + at + " && fsfreeze -u " + at + " && filefrag -v -x " + Quoted(file) +
                     " | awk '$1 == \"0:\" { print $4 + 0 }'",
                 image) ||
            std::atoll(told_.c_str()) <= 0)
            return told_ = "no block of attributes: " + told_, false;
        const std::string block = std::to_string(std::atoll(told_.c_str()));
        const std::string size = std::to_string(BlockSize(folder));
        worn_[image] = "bs=" + size + " skip=" + block + " seek=" + block + (worn == Worn::Zeroed ? " count=1" : "");
        const std::string wear = worn == Worn::Unreadable ? "truncate -s $((" + size + " * " + block + ")) "
                                                          : "dd status=none conv=notrunc if=/dev/zero count=1 bs=" +
                                                                size + " seek=" + block + " of=";
        return Run("cp --sparse=always " + Quoted(image) + " " + Quoted(image + ".whole") + " && " + wear +
                       Quoted(image) + " && " + DropCache(folder),
                   image);
    }
    // The disk of the volume at folder reads what WearOut took from it again.
    bool Mend(const std::string& image, const std::string& folder) {
        return Run("dd status=none conv=notrunc " + worn_[image] + " if=" + Quoted(image + ".whole") +
                       " of=" + Quoted(image) + " && " + DropCache(folder),
                   image);
    }
    // Mounts the image made by Image again at folder (which may be another folder than
    // before). With Device::Another, the device number it had is held by another mount
    // (a tmpfs, or a loop device) meanwhile, so that it must take another.
    bool MountAgain(Volume kind, const std::string& image, const std::string& folder, Device device) {
        const dev_t before = devices_[image];
        // Tests running beside may give the number back meanwhile: then it is tried again.
        for (int tries = 0; tries < 8; ++tries) {
            std::vector<std::string> held;
            bool mounted = device != Device::Another || Hold(before, image, held);
            mounted = mounted && Run(MountCommand(kind, image, folder), image) && Mounted(folder, image);
            Release(held);
            if (!mounted || device != Device::Another || devices_[image] != before)
                return mounted;
            if (!Unmount(image, folder))
                return false;
        }
        return told_ = "the volume keeps coming back under its old device number", false;
    }
    // Mounts the image made by Image at folder under the anonymous device number
    // `device` (FUSE's, a tmpfs's) that a volume unmounted meanwhile had, as the next
    // volume mounted after it gets it: the kernel hands the lowest free number, so the
    // free ones below it are held meanwhile. A mount beside that took the number (tests
    // running beside) is waited for a while. False (Told says why) where the image
    // comes under another number all the same.
    bool MountUnder(dev_t device, Volume kind, const std::string& image, const std::string& folder) {
        if (major(device) != 0)
            return told_ = "the device number " + std::to_string(device) + " is no anonymous one", false;
        for (int tries = 0; tries < 50; ++tries) {
            if (tries > 0)
                ::usleep(100 * 1000);
            std::vector<std::string> held;
            const bool holding = Hold(device, image, held);
            // The last placeholder holds the number itself, unless another mount does.
            struct stat last {};
            const bool free = holding && ::stat(held.back().c_str(), &last) == 0 && last.st_dev == device;
            if (holding && !free)
                told_ = "another mount holds it";
            if (free) {
                Release({held.back()});
                held.pop_back();
            }
            const bool mounted = free && Run(MountCommand(kind, image, folder), image) && Mounted(folder, image);
            Release(held);
            if (mounted && devices_[image] == device)
                return true;
            if (mounted && !Unmount(image, folder))
                return false;
            if (mounted)
                told_ = "another mount took it first";
        }
        return told_ = "no mount gets the device number " + std::to_string(device) + ": " + told_, false;
    }
    // What the tools said when Image last ran.
    const std::string& Told() const { return told_; }

    ~PrivateMounts() {
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
    }

private:
    // The command that mounts the image of `kind` at folder; the drivers stay behind as
    // daemons. exFAT's FUSE driver wants a block device, and ext4 and btrfs are mounted from one:
    // the loop device goes with the mount (detached while in use, it is cleared at the
    // unmount). fusefat names the image as the mount's source, as a disk's device is
    // (but for VfatByPlace). `options` go to the mount of a loop device's volume.
    static std::string MountCommand(Volume kind, const std::string& image, const std::string& folder,
                                    const std::string& options = "") {
        const std::string img = Quoted(image), at = Quoted(folder);
        if (kind == Volume::Vfat)
            return "fusefat -o rw+,subtype=fusefat,fsname=" + img + " " + img + " " + at;
        if (kind == Volume::VfatByPlace)
            return "fusefat -o rw+,subtype=fusefat,fsname=stick " + img + " " + at;
        if (kind == Volume::Tmpfs)
            return "mount -t tmpfs -o size=64m,mode=0755 tmpfs " + at;
        if (kind == Volume::Ntfs)
            return "ntfs-3g " + img + " " + at;
        const std::string mount =
            kind == Volume::Exfat ? "mount.exfat-fuse" : options.empty() ? "mount" : "mount -o " + Quoted(options);
        return "loop=$(losetup -f --show " + img + ") && { " + mount + " \"$loop\" " + at +
               "; made=$?; losetup -d \"$loop\"; [ $made = 0 ]; }";
    }
    static long BlockSize(const std::string& folder) {
        struct statvfs volume {};
        return ::statvfs(folder.c_str(), &volume) == 0 ? static_cast<long>(volume.f_frsize) : 4096;
    }
    // The command that drops the cache of the disk under the volume at folder.
    static std::string DropCache(const std::string& folder) {
        return "blockdev --flushbufs \"$(findmnt -n -o SOURCE --target " + Quoted(folder) + ")\"";
    }
    // Runs command with the image's log as its output; what it said goes to Told.
    bool Run(const std::string& command, const std::string& image) {
        const int status = std::system(("(" + command + ") </dev/null >" + Quoted(image + ".log") + " 2>&1").c_str());
        std::ifstream said(image + ".log");
        told_.assign(std::istreambuf_iterator<char>(said), std::istreambuf_iterator<char>());
        return status == 0;
    }
    // Takes the device number `device` with placeholders (tmpfs mounts for an
    // anonymous number, loop devices for a loop's), added to `held`, until one has it
    // or another mount does.
    bool Hold(dev_t device, const std::string& image, std::vector<std::string>& held) {
        // Every free number below it may have to be taken first (tests beside free theirs).
        for (unsigned tries = 0; tries < 64 + minor(device); ++tries) {
            const std::string placeholder = image + ".held" + std::to_string(tries);
            std::string taken;
            if (major(device) == 0) {
                std::filesystem::create_directories(placeholder);
                if (::mount("tmpfs", placeholder.c_str(), "tmpfs", 0, "size=1m") != 0)
                    return told_ = "cannot hold a device number", false;
                taken = placeholder;
            } else if (Run("truncate -s 1M " + Quoted(placeholder) + " && losetup -f --show " + Quoted(placeholder),
                           image)) {
                taken = told_.substr(0, told_.find('\n'));
            } else {
                return false;
            }
            held.push_back(taken);
            // Numbers are given lowest first: one past it means another mount has it.
            struct stat status {};
            const dev_t got = ::stat(taken.c_str(), &status) != 0 ? 0
                              : major(device) == 0                ? status.st_dev
                                                                  : status.st_rdev;
            if (got == device || (major(got) == major(device) && minor(got) > minor(device)))
                return true;
        }
        return told_ = "cannot hold the device number " + std::to_string(device), false;
    }
    static void Release(const std::vector<std::string>& held) {
        for (const std::string& taken : held)
            if (taken.rfind("/dev/", 0) == 0)
                std::system(("losetup -d " + Quoted(taken)).c_str());
            else
                ::umount2(taken.c_str(), MNT_DETACH);
    }
    // The loop devices whose backing file is the image.
    static std::vector<std::filesystem::path> LoopsOf(const std::string& image) {
        namespace fs = std::filesystem;
        std::error_code error;
        const fs::path wanted = fs::weakly_canonical(image, error);
        std::vector<fs::path> loops;
        for (const auto& block : fs::directory_iterator("/sys/block", error)) {
            std::ifstream backing(block.path() / "loop" / "backing_file");
            std::string file;
            if (std::getline(backing, file) && fs::path(file) == wanted)
                loops.push_back(fs::path("/dev") / block.path().filename());
        }
        return loops;
    }
    // The processes (other than this one) that hold the image open, or a loop device of it.
    static std::vector<pid_t> Holders(const std::string& image) {
        namespace fs = std::filesystem;
        std::error_code error;
        std::vector<fs::path> wanted = LoopsOf(image);
        wanted.push_back(fs::weakly_canonical(image, error));
        std::vector<pid_t> holders;
        for (const auto& process : fs::directory_iterator("/proc", error)) {
            const std::string name = process.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == ::getpid())
                continue;
            std::error_code ignored;
            for (const auto& fd : fs::directory_iterator(process.path() / "fd", ignored))
                if (std::find(wanted.begin(), wanted.end(), fs::read_symlink(fd.path(), ignored)) != wanted.end()) {
                    holders.push_back(std::stoi(name));
                    break;
                }
        }
        return holders;
    }
    // The FUSE drivers of the image mounted at folder: its holders whose command line
    // names the image or the folder. A loop device freed meanwhile may already be
    // another test's, held by the mount of its own image there: that one is left alone.
    static std::vector<pid_t> Drivers(const std::string& image, const std::string& folder) {
        std::vector<pid_t> drivers;
        for (const pid_t holder : Holders(image)) {
            std::ifstream file("/proc/" + std::to_string(holder) + "/cmdline", std::ios::binary);
            bool names = false;
            for (std::string argument; !names && std::getline(file, argument, '\0');)
                names = argument == image || argument == folder;
            if (names)
                drivers.push_back(holder);
        }
        return drivers;
    }
    // Whether every thread of the process is stopped by a signal.
    static bool Stopped(pid_t process) {
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(
                 std::filesystem::path("/proc") / std::to_string(process) / "task", error)) {
            // "pid (name) state ...": the name may hold spaces and parentheses.
            std::ifstream stat(task.path() / "stat");
            const std::string line(std::istreambuf_iterator<char>(stat), {});
            const std::size_t end = line.rfind(") ");
            if (end == std::string::npos || line.compare(end + 2, 1, "T") != 0)
                return false;
        }
        return !error;
    }
    // Whether a process (a FUSE driver) or a loop device still holds the image.
    static bool InUse(const std::string& image) { return !LoopsOf(image).empty() || !Holders(image).empty(); }
    bool Private() {
        if (!private_)
            private_ = TestSupport::EnterOwnMountNamespace();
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
    // An image mounted at folder: its device number is kept for MountAgain.
    bool Mounted(const std::string& folder, const std::string& image) {
        struct stat status {};
        if (::stat(folder.c_str(), &status) != 0)
            return told_ = "nothing mounted at " + folder, false;
        devices_[image] = status.st_dev;
        return Mounted(folder, 0);
    }

    bool private_ = false;
    std::vector<std::string> folders_;
    std::map<std::string, dev_t> devices_; // each image's device number when last mounted
    std::map<std::string, std::string> worn_; // what of each image WearOut took: dd's operands
    std::string told_;
};

} // namespace ZelvioLibTests
