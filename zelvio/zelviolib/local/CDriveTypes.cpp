/*
 * Sorts a mount entry into one drive type by a chain of tests in which the first match wins.
 * Network shares are settled first; the later tests draw on the file system type, the real device
 * path, the mount point and the kernel's removable flag in sysfs.
 */
#include "zelviolib/local/CDriveTypes.h"

#include "zelviolib/local/CLocalPath.h"
#include "zelviolib/model/FileSystemDefs.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace ZelvioLib {

namespace {

constexpr std::string_view kOpticalTypes[] = {"iso9660", "udf"};

template <std::size_t N>
bool IsOneOf(const std::string_view (&list)[N], std::string_view value) {
    for (const std::string_view item : list)
        if (item == value)
            return true;
    return false;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string RealPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    std::string result = real != nullptr ? real : "";
    std::free(real);
    return result;
}

bool ReadsOne(const std::string& path) {
    std::ifstream file(path);
    char c = 0;
    return file.get(c) && c == '1';
}

} // namespace

DWORD CDriveTypes::Classify(const Platform::MountEntry& entry) {
    if (Platform::CMountTable::IsNetworkShare(entry))
        return DRIVE_REMOTE;
    // Links such as those in /dev/disk/by-uuid are resolved, so that the prefixes meet the
    // kernel's device name. A source outside /dev/, or one that does not resolve, leaves device
    // empty and matches no device test.
    const std::string device = StartsWith(entry.source, "/dev/") ? RealPath(entry.source) : std::string();
    // Tested before the mount point, so a disc under /media/ is DRIVE_CDROM, not DRIVE_REMOVABLE.
    if (IsOneOf(kOpticalTypes, entry.fsType) || StartsWith(device, "/dev/sr"))
        return DRIVE_CDROM;
    if (StartsWith(device, "/dev/ram") || StartsWith(device, "/dev/zram"))
        return DRIVE_RAMDISK;
    if (StartsWith(entry.mountPoint, "/media/") || StartsWith(entry.mountPoint, "/run/media/") ||
        IsRemovableDevice(device))
        return DRIVE_REMOVABLE;
    return DRIVE_FIXED;
}

bool CDriveTypes::IsRemovableDevice(const std::string& device) {
    if (device.empty())
        return false;
    // The flag sits on the whole disk; a partition's sysfs folder lies inside its disk's.
    const std::string block = RealPath("/sys/class/block/" + CLocalPath::LastComponent(device));
    if (block.empty())
        return false;
    // A whole disk such as sdb has the flag in its own folder; for the partition sdb1 it is found
    // through the parent, sdb.
    return ReadsOne(block + "/removable") || ReadsOne(CLocalPath::Parent(block) + "/removable");
}

} // namespace ZelvioLib
