#include "zelviolib/local/CVolumeClocks.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <linux/magic.h>
#include <sys/vfs.h>

namespace ZelvioLib {

namespace {

constexpr ULONGLONG kTicksPerMillisecond = 10000;
constexpr long long kNanosecondsPerSecond = 1000000000LL;
constexpr long long kNanosecondsPerTick = 100;

enum class Stamper { Kernel, Elsewhere };

struct VolumeClock {
    unsigned long fsType;
    ULONGLONG ticks;
    Stamper stamper;
};

// File systems that keep times coarser than 100 ns, or whose times this kernel does
// not stamp. SMB shares are often FAT or exFAT disks of a router or NAS, and FUSE
// volumes (exFAT, NTFS, sshfs drivers) report whole seconds at worst: both are taken
// at two seconds.
constexpr VolumeClock kClocks[] = {
    {MSDOS_SUPER_MAGIC, 2000 * kTicksPerMillisecond, Stamper::Kernel},
    {0x2011BAB0UL /* exfat */, 10 * kTicksPerMillisecond, Stamper::Kernel},
    {SMB_SUPER_MAGIC, 2000 * kTicksPerMillisecond, Stamper::Elsewhere},
    {0xFF534D42UL /* cifs */, 2000 * kTicksPerMillisecond, Stamper::Elsewhere},
    {0xFE534D42UL /* smb2 */, 2000 * kTicksPerMillisecond, Stamper::Elsewhere},
    {0x65735546UL /* fuse */, 2000 * kTicksPerMillisecond, Stamper::Elsewhere},
    {NFS_SUPER_MAGIC, 1, Stamper::Elsewhere},
};

const VolumeClock* ClockOfType(unsigned long fsType) {
    for (const VolumeClock& clock : kClocks)
        if (clock.fsType == fsType)
            return &clock;
    return nullptr;
}

long long Nanoseconds(const struct timespec& time) {
    return static_cast<long long>(time.tv_sec) * kNanosecondsPerSecond + time.tv_nsec;
}

} // namespace

ULONGLONG CVolumeClocks::ResolutionOfType(unsigned long fsType) {
    const VolumeClock* clock = ClockOfType(fsType);
    return clock != nullptr ? clock->ticks : 1;
}

ULONGLONG CVolumeClocks::Resolution(const std::string& path) {
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0)
        return 1;
    return ResolutionOfType(static_cast<unsigned long>(info.f_type));
}

long long CVolumeClocks::Now() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return Nanoseconds(now);
}

long long CVolumeClocks::Tick() {
    static const long long tick = [] {
        struct timespec step {};
        return ::clock_getres(CLOCK_REALTIME_COARSE, &step) == 0 ? std::max(Nanoseconds(step), 1LL)
                                                                  : kNanosecondsPerSecond / 100;
    }();
    return tick;
}

long long CVolumeClocks::GrainOf(long long changed) {
    const long long fraction = (changed % kNanosecondsPerSecond + kNanosecondsPerSecond) % kNanosecondsPerSecond;
    if (fraction == 0) {
        const long long second = (changed - fraction) / kNanosecondsPerSecond;
        return second % 2 == 0 ? 2 * kNanosecondsPerSecond : kNanosecondsPerSecond;
    }
    long long grain = 1;
    while (fraction % (grain * 10) == 0)
        grain *= 10;
    return grain;
}

CVolumeClocks::Volume CVolumeClocks::VolumeOf(int fd) {
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0)
        return Volume {};
    return Volume {true, static_cast<unsigned long>(info.f_type)};
}

long long CVolumeClocks::UnitOf(int fd, long long changed) { return UnitOn(VolumeOf(fd), changed); }

long long CVolumeClocks::UnitOn(const Volume& volume, long long changed) {
    const long long typeUnit = volume.known
                                   ? static_cast<long long>(ResolutionOfType(volume.fsType)) * kNanosecondsPerTick
                                   : 2 * kNanosecondsPerSecond;
    return std::max({typeUnit, GrainOf(changed), Tick()});
}

long long CVolumeClocks::CoarsestUnit() {
    // An unknown type is taken at two seconds, and no grain a time shows by itself is
    // coarser (FAT's even second).
    long long coarsest = 2 * kNanosecondsPerSecond;
    for (const VolumeClock& clock : kClocks)
        coarsest = std::max(coarsest, static_cast<long long>(clock.ticks) * kNanosecondsPerTick);
    return std::max(coarsest, Tick());
}

bool CVolumeClocks::KernelStamps(int fd) { return KernelStampsOn(VolumeOf(fd)); }

bool CVolumeClocks::KernelStampsOn(const Volume& volume) {
    if (!volume.known)
        return false;
    const VolumeClock* clock = ClockOfType(volume.fsType);
    return clock == nullptr || clock->stamper == Stamper::Kernel;
}

void CVolumeClocks::SleepUntil(long long time) {
    // The coarse clock lags the one a sleep is measured by by up to a tick: what is
    // left after the first sleep is at most that.
    long long allowed = time - Now() + Tick();
    for (long long left = time - Now(); left > 0 && allowed > 0; left = time - Now()) {
        const long long step = std::min(left, allowed);
        struct timespec wait {step / kNanosecondsPerSecond, step % kNanosecondsPerSecond};
        while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        }
        allowed -= step;
    }
}

} // namespace ZelvioLib
