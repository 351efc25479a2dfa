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
#include <optional>
#include <set>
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

using Table = std::shared_ptr<const std::vector<MountEntry>>;

// Only a mount whose source names a device or an image can bear a file system's name.
bool CanBearNames(const MountEntry& entry) { return !entry.source.empty() && entry.source.front() == '/'; }

// The names of the file systems mounted, each read once while it stays mounted. Within
// one mount table (one snapshot of CVolumeLocator::Mounts) a device number names one
// file system however many mounts show it (bind mounts of its folders, the volume
// mounted twice): they share one reading. The names are kept into a later table only
// while the mount they were read through still stands (its lasting name, read again at
// its place): its file system stayed mounted all the while, whereas a device number
// and a source (a loop device, a disk's node) are given to whatever is mounted next.
// Where the kernel gives no lasting name (before Linux 6.8), a changed table has each
// file system read again. What is kept is bounded by the file systems mounted now. A
// file system relabelled while it stays mounted is known by its new name once it is
// mounted again.
class KnownNames {
public:
    // The names of the file system mounted as `entry` of `table`, a table just read.
    Probed Of(const MountEntry& entry, const Table& table) {
        if (!CanBearNames(entry))
            return {};
        std::optional<Known> earlier;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (table != table_)
                Follow(table);
            const auto known = table == table_ ? byDevice_.find(entry.device) : byDevice_.end();
            if (known != byDevice_.end() && known->second.confirmed == generation_)
                return known->second.names;
            if (known != byDevice_.end())
                earlier = known->second;
        }
        // Outside the lock: both read the disk (and a device may be slow to answer).
        Known found;
        if (earlier && !earlier->mount.empty() && MountOf(AT_FDCWD, earlier->mountPoint.c_str(), 0) == earlier->mount)
            found = *earlier;
        else
            found = {Probe(entry.source), LastingNameOf(entry), entry.mountPoint, 0};
        // A mount that came or went meanwhile may have given the source to another file
        // system: then what was read is not kept.
        if (CVolumeLocator::Mounts() != table)
            return found.names;
        std::lock_guard<std::mutex> hold(mutex_);
        if (table == table_) {
            found.confirmed = generation_;
            byDevice_[entry.device] = found;
        }
        return found.names;
    }

private:
    struct Known {
        Probed names;
        std::string mount;      // the lasting name of the mount they were read through (may be empty)
        std::string mountPoint; // its place
        std::uint64_t confirmed = 0; // the generation of the table they were last found good in
    };

    // Makes `table` the current one, unless the mount table changed again since it was
    // read: the file systems no longer mounted are forgotten, the others are confirmed
    // again when they are next asked for. mutex_ held.
    void Follow(const Table& table) {
        if (table == nullptr || CVolumeLocator::Mounts() != table)
            return;
        std::set<std::uint64_t> devices;
        for (const MountEntry& entry : *table)
            devices.insert(entry.device);
        for (auto known = byDevice_.begin(); known != byDevice_.end();)
            known = devices.count(known->first) != 0 ? std::next(known) : byDevice_.erase(known);
        table_ = table;
        ++generation_;
    }

    std::mutex mutex_;
    Table table_;                  // guarded by mutex_
    std::uint64_t generation_ = 1; // of table_; guarded by mutex_
    std::map<std::uint64_t, Known> byDevice_; // guarded by mutex_
};

KnownNames& Known() {
    static KnownNames* known = new KnownNames(); // lives until the process ends
    return *known;
}

// The key of the volume mounted as entry, whose file system's names are `probed`.
std::string KeyOf(const MountEntry& entry, const Probed& probed) {
    return !probed.uuid.empty()    ? std::string(kUuid) + probed.uuid
           : !probed.label.empty() ? std::string(kLabel) + probed.label
                                   : std::string(kMount) + entry.mountPoint;
}

MountedVolume Describe(const MountEntry& entry, const std::string& mount, const Probed& probed) {
    MountedVolume volume;
    volume.key = KeyOf(entry, probed);
    volume.mountPoint = entry.mountPoint;
    volume.root = entry.root;
    volume.type = entry.fsType;
    volume.device = entry.device;
    volume.mount = mount;
    std::string_view type = probed.type.empty() ? std::string_view(entry.fsType) : std::string_view(probed.type);
    if (type.substr(0, 5) == "fuse.")
        type.remove_prefix(5);
    volume.keepsNumbers = std::find(std::begin(kKeepNumbers), std::end(kKeepNumbers), type) != std::end(kKeepNumbers);
    const bool fuse = entry.fsType.rfind("fuse", 0) == 0; // fuse, fuseblk, fuse.<driver>
    volume.numbersLast = volume.keepsNumbers || (!fuse && !CMountTable::IsNetworkShare(entry) && type != "vfat" &&
                                                 type != "msdos" && type != "exfat");
    return volume;
}

// The mounts of each volume named by its file system (UUID or label) in one mount
// table: found in one pass over the table when it is first asked about, each mount of a
// volume described (its lasting name read) when that volume is first asked for, and
// kept until the table changes. However many records ask for however many volumes, the
// table is gone through once; what is kept is bounded by the mounts that exist.
class MountsByKey {
public:
    std::vector<MountedVolume> Of(const std::string& key) {
        const Table table = CVolumeLocator::Mounts();
        std::optional<Volume> volume = Find(table, key);
        if (!volume) {
            // Outside the lock: reading file systems' names reads disks.
            std::map<std::string, Volume> index = Index(table);
            const auto found = index.find(key);
            volume = found != index.end() ? found->second : Volume {};
            std::lock_guard<std::mutex> hold(mutex_);
            if (CVolumeLocator::Mounts() == table) {
                table_ = table;
                byKey_ = std::move(index);
            }
        }
        if (volume->described)
            return *volume->described;
        std::vector<MountedVolume> mounts;
        for (const MountEntry& entry : volume->entries)
            mounts.push_back(Describe(entry, LastingNameOf(entry), Known().Of(entry, table)));
        // Those of the whole file system first.
        std::stable_partition(mounts.begin(), mounts.end(), [](const MountedVolume& v) { return v.root == "/"; });
        std::lock_guard<std::mutex> hold(mutex_);
        const auto kept = byKey_.find(key);
        if (table == table_ && kept != byKey_.end() && CVolumeLocator::Mounts() == table)
            kept->second.described = mounts;
        return mounts;
    }

private:
    struct Volume {
        std::vector<MountEntry> entries;
        std::optional<std::vector<MountedVolume>> described;
    };

    // The volume `key` of `table` as kept (empty when none of its mounts bears that
    // name); nullopt when the table kept is another.
    std::optional<Volume> Find(const Table& table, const std::string& key) {
        std::lock_guard<std::mutex> hold(mutex_);
        if (table != table_)
            return std::nullopt;
        const auto found = byKey_.find(key);
        return found != byKey_.end() ? found->second : Volume {};
    }

    // The volumes of `table` by key; the names of file systems not read before are read
    // here, once each.
    static std::map<std::string, Volume> Index(const Table& table) {
        std::map<std::string, Volume> index;
        for (const MountEntry& entry : *table) {
            if (!CanBearNames(entry))
                continue;
            const std::string key = KeyOf(entry, Known().Of(entry, table));
            if (CVolumeKeys::NamesFileSystem(key))
                index[key].entries.push_back(entry);
        }
        return index;
    }

    std::mutex mutex_;
    Table table_;                         // guarded by mutex_
    std::map<std::string, Volume> byKey_; // of table_; guarded by mutex_
};

MountsByKey& ByKey() {
    static MountsByKey* byKey = new MountsByKey(); // lives until the process ends
    return *byKey;
}

} // namespace

bool CVolumeKeys::Of(int folder, const char* name, MountedVolume& volume) {
    const int flags = name[0] == '\0' ? AT_EMPTY_PATH : 0;
    std::uint64_t device = 0;
    const std::uint64_t id = MountIdOf(folder, name, flags, STATX_MNT_ID, &device);
    if (id == 0)
        return false;
    const Table mounts = CVolumeLocator::Mounts();
    const auto entry = std::find_if(mounts->begin(), mounts->end(), [&](const MountEntry& e) { return e.id == id; });
    if (entry == mounts->end())
        return false;
    volume = Describe(*entry, MountOf(folder, name, flags), Known().Of(*entry, mounts));
    // The entry's own: a btrfs subvolume's files bear another than the mount table's.
    volume.device = device;
    return true;
}

std::vector<MountedVolume> CVolumeKeys::Mounts(const std::string& key) {
    if (key.rfind(kMount, 0) != 0)
        return ByKey().Of(key);
    std::vector<MountedVolume> found;
    const Table mounts = CVolumeLocator::Mounts();
    if (const MountEntry* entry = CMountTable::Find(*mounts, std::string_view(key).substr(kMount.size())))
        found.push_back(Describe(*entry, LastingNameOf(*entry), Known().Of(*entry, mounts)));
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
