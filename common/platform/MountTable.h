#pragma once
// The mounted file systems, read from /proc/self/mountinfo, and which of them count
// as drives: mounted local volumes and network shares. Pseudo and container file
// systems (proc, sysfs, tmpfs, cgroup, overlay, squashfs, ...) and bind mounts of
// parts of a volume never count. This process's own table comes from
// CVolumeLocator::Mounts, which reads it again only when it changed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

struct MountEntry {
    std::string mountPoint; // absolute, escapes decoded
    std::string root;       // the part of the file system mounted there ("/" for all of it)
    std::string fsType;
    std::string source;     // the device, share or pseudo name
    std::uint64_t id = 0;     // the kernel's number of the mount (statx STATX_MNT_ID)
    std::uint64_t device = 0; // the device number of its files (st_dev)
};

class CMountTable {
public:
    // The entries of a mountinfo text in mount order; malformed lines are skipped.
    static std::vector<MountEntry> Parse(std::string_view text);
    static bool IsDrive(const MountEntry& entry);
    // A kernel, memory or container file system (proc, sysfs, tmpfs, overlay, ...):
    // nothing of a user's that a folder listing should walk into.
    static bool IsPseudo(const MountEntry& entry);
    // An NFS, SMB/CIFS or SSHFS share.
    static bool IsNetworkShare(const MountEntry& entry);
    // "/" first (always), then every other mount point that is a drive, in mount
    // order. A mount point that was mounted over counts by its last mount.
    static std::vector<std::string> DriveRoots(const std::vector<MountEntry>& entries);
    // The entry mounted last at mountPoint; null when there is none.
    static const MountEntry* Find(const std::vector<MountEntry>& entries, std::string_view mountPoint);
};

} // namespace Platform
