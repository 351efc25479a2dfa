#include "platform/VolumeKeys.h"

#include "platform/VolumeLocator.h"

#include <blkid/blkid.h>
#include <libudev.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#ifndef STATX_MNT_ID_UNIQUE
#define STATX_MNT_ID_UNIQUE 0x00004000U
#endif

namespace Platform {
namespace {

constexpr std::string_view kUuid = "uuid:";
constexpr std::string_view kLabel = "label:";
constexpr std::string_view kMount = "mount:";
// Mounted devices whose names are kept; past that the cache starts again.
constexpr std::size_t kMaxKnown = 256;

// File systems that give an entry the same number at every mount, on the device number
// the mount table gives. btrfs keeps its numbers too, but its files bear the device
// number of their subvolume, which no mount tells (a subvolume may lie within the one
// mounted): its entries are known by their names.
constexpr std::string_view kKeepNumbers[] = {"ext2",    "ext3", "ext4",     "xfs", "f2fs",   "ntfs",    "ntfs3",
                                              "ntfs-3g", "jfs",  "reiserfs", "zfs", "nilfs2", "bcachefs"};

struct Probed {
    std::string uuid;
    std::string label;
    std::string type;
};

// The properties udev keeps for the block device `device`; nothing where udev keeps
// none (no udev daemon, as in containers).
Probed AskUdev(dev_t device) {
    Probed found;
    udev* context = ::udev_new();
    udev_device* block = context ? ::udev_device_new_from_devnum(context, 'b', device) : nullptr;
    if (block != nullptr) {
        const auto value = [&](const char* name) {
            const char* text = ::udev_device_get_property_value(block, name);
            return text ? std::string(text) : std::string();
        };
        found = {value("ID_FS_UUID"), value("ID_FS_LABEL"), value("ID_FS_TYPE")};
        ::udev_device_unref(block);
    }
    if (context)
        ::udev_unref(context);
    return found;
}

// What blkid reads from the superblock of the open device or image fd.
Probed AskBlkid(int fd) {
    Probed found;
    blkid_probe probe = ::blkid_new_probe();
    if (probe == nullptr)
        return found;
    if (::blkid_probe_set_device(probe, fd, 0, 0) == 0) {
        ::blkid_probe_enable_superblocks(probe, 1);
        ::blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_UUID | BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE);
        if (::blkid_do_safeprobe(probe) == 0) {
            const auto value = [&](const char* name) {
                const char* text = nullptr;
                return ::blkid_probe_lookup_value(probe, name, &text, nullptr) == 0 && text ? std::string(text)
                                                                                          : std::string();
            };
            found = {value("UUID"), value("LABEL"), value("TYPE")};
        }
    }
    ::blkid_free_probe(probe);
    return found;
}

// How many sources Probe has read (CVolumeKeys::get_Probes).
std::atomic<std::uint64_t> probes {0};

// What names the file system a mount's source names: a block device (asked of udev,
// else read) or an image file (read). Anything else is never opened: opening a
// character device or a pipe can do things.
Probed Probe(const std::string& source) {
    if (source.empty() || source.front() != '/')
        return {};
    ++probes;
    const int path = ::open(source.c_str(), O_PATH | O_CLOEXEC);
    if (path < 0)
        return {};
    struct stat status {};
    Probed found;
    if (::fstat(path, &status) == 0 && (S_ISBLK(status.st_mode) || S_ISREG(status.st_mode))) {
        if (S_ISBLK(status.st_mode))
            found = AskUdev(status.st_rdev);
        if (found.uuid.empty() && found.label.empty()) {
            // Opened again through the descriptor judged: the same file, whatever the
            // name leads to by now.
            const std::string self = "/proc/self/fd/" + std::to_string(path);
            const int fd = ::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd >= 0) {
                found = AskBlkid(fd);
                ::close(fd);
            }
        }
    }
    ::close(path);
    return found;
}

// The names found per mount, kept for the life of the process: a mount's lasting name
// is never another mount's, while its device number and source (a loop device, a
// disk's node) are given to whatever is mounted next. A mount without a lasting name is
// read each time.
class KnownNames {
public:
    Probed Of(const MountEntry& entry, const std::string& mount) {
        if (mount.empty())
            return Probe(entry.source);
        {
            std::lock_guard<std::mutex> hold(mutex_);
            const auto known = names_.find(mount);
            if (known != names_.end())
                return known->second;
        }
        Probed probed = Probe(entry.source); // outside the lock: it reads a device
        std::lock_guard<std::mutex> hold(mutex_);
        if (names_.size() >= kMaxKnown)
            names_.clear();
        names_[mount] = probed;
        return probed;
    }

private:
    std::mutex mutex_;
    std::map<std::string, Probed> names_; // guarded by mutex_
};

KnownNames& Known() {
    static KnownNames* known = new KnownNames(); // lives until the process ends
    return *known;
}

std::uint64_t MountIdOf(int folder, const char* name, int flags, unsigned mask, std::uint64_t* device = nullptr) {
    struct statx status {};
    if (::statx(folder, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &status) != 0 ||
        (status.stx_mask & mask) == 0)
        return 0;
    if (device != nullptr)
        *device = makedev(status.stx_dev_major, status.stx_dev_minor);
    return status.stx_mnt_id;
}

// The system's boot, which numbers its mounts afresh. Never destroyed: steps may be
// recorded while the process exits.
const std::string& BootId() {
    static const std::string* const boot = [] {
        auto* id = new std::string;
        const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
        char text[64] = {};
        const ssize_t got = fd >= 0 ? ::read(fd, text, sizeof text - 1) : -1;
        if (fd >= 0)
            ::close(fd);
        for (ssize_t i = 0; i < got && text[i] != '\n'; ++i)
            *id += text[i];
        return id;
    }();
    return *boot;
}

// The lasting name of the mount the entry `name` of folder lies on (see MountedVolume).
std::string MountOf(int folder, const char* name, int flags) {
    const std::uint64_t id = MountIdOf(folder, name, flags, STATX_MNT_ID_UNIQUE);
    return id == 0 || BootId().empty() ? std::string() : BootId() + "/" + std::to_string(id);
}

// The lasting name of the mount `entry`, read at its mount point (empty when another
// mount covers it there, or the kernel gives none).
std::string LastingNameOf(const MountEntry& entry) {
    if (MountIdOf(AT_FDCWD, entry.mountPoint.c_str(), 0, STATX_MNT_ID) != entry.id)
        return std::string();
    return MountOf(AT_FDCWD, entry.mountPoint.c_str(), 0);
}

MountedVolume Describe(const MountEntry& entry, const std::string& mount) {
    const Probed probed = Known().Of(entry, mount);
    MountedVolume volume;
    volume.key = !probed.uuid.empty()    ? std::string(kUuid) + probed.uuid
                 : !probed.label.empty() ? std::string(kLabel) + probed.label
                                         : std::string(kMount) + entry.mountPoint;
    volume.mountPoint = entry.mountPoint;
    volume.root = entry.root;
    volume.type = entry.fsType;
    volume.device = entry.device;
    volume.mount = mount;
    std::string_view type = probed.type.empty() ? std::string_view(entry.fsType) : std::string_view(probed.type);
    if (type.substr(0, 5) == "fuse.")
        type.remove_prefix(5);
    volume.keepsNumbers = std::find(std::begin(kKeepNumbers), std::end(kKeepNumbers), type) != std::end(kKeepNumbers);
    return volume;
}

} // namespace

bool CVolumeKeys::Of(int folder, const char* name, MountedVolume& volume) {
    const int flags = name[0] == '\0' ? AT_EMPTY_PATH : 0;
    std::uint64_t device = 0;
    const std::uint64_t id = MountIdOf(folder, name, flags, STATX_MNT_ID, &device);
    if (id == 0)
        return false;
    const auto mounts = CVolumeLocator::Mounts();
    const auto entry = std::find_if(mounts->begin(), mounts->end(), [&](const MountEntry& e) { return e.id == id; });
    if (entry == mounts->end())
        return false;
    volume = Describe(*entry, MountOf(folder, name, flags));
    // The entry's own: a btrfs subvolume's files bear another than the mount table's.
    volume.device = device;
    return true;
}

std::vector<MountedVolume> CVolumeKeys::Mounts(const std::string& key) {
    std::vector<MountedVolume> found;
    const auto mounts = CVolumeLocator::Mounts();
    if (key.rfind(kMount, 0) == 0) {
        if (const MountEntry* entry = CMountTable::Find(*mounts, std::string_view(key).substr(kMount.size())))
            found.push_back(Describe(*entry, LastingNameOf(*entry)));
        return found;
    }
    for (const MountEntry& entry : *mounts) {
        // Only a mount that names a device or an image can bear a file system's name.
        if (entry.source.empty() || entry.source.front() != '/')
            continue;
        MountedVolume volume = Describe(entry, LastingNameOf(entry));
        if (volume.key == key)
            found.push_back(std::move(volume));
    }
    std::stable_partition(found.begin(), found.end(), [](const MountedVolume& v) { return v.root == "/"; });
    return found;
}

bool CVolumeKeys::NamesFileSystem(const std::string& key) {
    return key.rfind(kUuid, 0) == 0 || key.rfind(kLabel, 0) == 0;
}

std::string CVolumeKeys::Shown(const std::string& key) {
    if (key.rfind(kUuid, 0) == 0)
        return "UUID " + key.substr(kUuid.size());
    if (key.rfind(kLabel, 0) == 0)
        return "label " + key.substr(kLabel.size());
    return "mounted at " + key.substr(key.rfind(kMount, 0) == 0 ? kMount.size() : 0);
}

std::uint64_t CVolumeKeys::get_Probes() { return probes.load(); }

} // namespace Platform
