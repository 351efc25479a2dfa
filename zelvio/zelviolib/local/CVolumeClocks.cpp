#include "zelviolib/local/CVolumeClocks.h"

#include <linux/magic.h>
#include <sys/vfs.h>

namespace ZelvioLib {

namespace {

constexpr ULONGLONG kTicksPerMillisecond = 10000;

struct VolumeClock {
    unsigned long fsType;
    ULONGLONG ticks;
};

// File systems that keep times coarser than 100 ns. SMB shares are often FAT or
// exFAT disks of a router or NAS, and FUSE volumes (exFAT, NTFS, sshfs drivers)
// report whole seconds at worst: both are taken at two seconds.
constexpr VolumeClock kClocks[] = {
    {MSDOS_SUPER_MAGIC, 2000 * kTicksPerMillisecond},
    {0x2011BAB0UL /* exfat */, 10 * kTicksPerMillisecond},
    {SMB_SUPER_MAGIC, 2000 * kTicksPerMillisecond},
    {0xFF534D42UL /* cifs */, 2000 * kTicksPerMillisecond},
    {0xFE534D42UL /* smb2 */, 2000 * kTicksPerMillisecond},
    {0x65735546UL /* fuse */, 2000 * kTicksPerMillisecond},
};

} // namespace

ULONGLONG CVolumeClocks::ResolutionOfType(unsigned long fsType) {
    for (const VolumeClock& clock : kClocks)
        if (clock.fsType == fsType)
            return clock.ticks;
    return 1;
}

ULONGLONG CVolumeClocks::Resolution(const std::string& path) {
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0)
        return 1;
    return ResolutionOfType(static_cast<unsigned long>(info.f_type));
}

} // namespace ZelvioLib
