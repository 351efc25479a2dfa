#pragma once
#include "base/WinTypes.h"

#include <string>

namespace ZelvioLib {

// How finely the volume that holds a path keeps last-write times, by its file-system
// type (statfs f_type): FAT two seconds, exFAT ten milliseconds, SMB/CIFS and FUSE
// volumes as coarse as what commonly lies behind them; exact (100 ns) on ext4, xfs,
// btrfs, tmpfs and everything else.
class CVolumeClocks {
public:
    CVolumeClocks() = delete;

    // The step in 100 ns ticks for a statfs type.
    static ULONGLONG ResolutionOfType(unsigned long fsType);
    // The step of the volume holding path; 1 when it cannot be told.
    static ULONGLONG Resolution(const std::string& path);
};

} // namespace ZelvioLib
