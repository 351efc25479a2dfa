#pragma once
#include "base/WinTypes.h"

#include <string>

namespace ZelvioLib {

// How finely the volume that holds a path keeps last-write times, by its file-system
// type (statfs f_type): FAT two seconds, exFAT ten milliseconds, SMB/CIFS and FUSE
// volumes as coarse as what commonly lies behind them; exact (100 ns) on ext4, xfs,
// btrfs, tmpfs and everything else.
//
// And the change times a write may leave as they were (in ns since 1970, as
// CRemovalPolicy::ChangeTime reads them): a file's change time moves at a write only to
// the unit its volume keeps (UnitOf), stamped with the clock Now reads where this
// system's kernel stamps it (KernelStamps). CRemovalPolicy decides what such a time
// proves; this class answers what the volume and the clock are.
class CVolumeClocks {
public:
    CVolumeClocks() = delete;

    // The step in 100 ns ticks for a statfs type.
    static ULONGLONG ResolutionOfType(unsigned long fsType);
    // The step of the volume holding path; 1 when it cannot be told.
    static ULONGLONG Resolution(const std::string& path);

    // The clock the kernel stamps files' times with (CLOCK_REALTIME_COARSE), ns since 1970.
    static long long Now();
    // The step of that clock (a few ms): writes within one step may leave one change
    // time even on a volume that keeps nanoseconds.
    static long long Tick();
    // The grain a change time shows by itself, for volumes the type table does not
    // know: a time on a whole second comes from a volume that may keep no more (two
    // seconds, as FAT does, when the second is even), one on a whole millisecond from
    // one that may keep milliseconds, and so on; 1 for a time that shows none.
    static long long GrainOf(long long changed);
    // The unit, in ns, within which a write to the open file fd may leave its change
    // time `changed` as it was: the coarsest of its volume's type (ResolutionOfType;
    // two seconds when the type cannot be read), the time's own grain (GrainOf) and the
    // clock's Tick.
    static long long UnitOf(int fd, long long changed);
    // The coarsest unit UnitOf gives on any volume: a time at least this far behind the
    // clock is settled whatever its volume, without asking the volume.
    static long long CoarsestUnit();
    // Whether this system's kernel stamps the open file fd's times, with the clock Now
    // reads, at every write: not on FUSE volumes (their driver does, and some never move
    // a file's times at a write) nor on network volumes (a server stamps them with its
    // own clock); false when the type cannot be read.
    static bool KernelStamps(int fd);
    // What the volume of the open file fd is, read once for the questions below (one
    // fstatfs for them all).
    struct Volume {
        bool known = false; // the type could be read
        unsigned long fsType = 0;
    };
    static Volume VolumeOf(int fd);
    // UnitOf and KernelStamps of a volume read so.
    static long long UnitOn(const Volume& volume, long long changed);
    static bool KernelStampsOn(const Volume& volume);
    // Sleeps until Now() has reached `time`, and no longer than that was when it began
    // (a clock set back meanwhile does not stretch it).
    static void SleepUntil(long long time);
};

} // namespace ZelvioLib
