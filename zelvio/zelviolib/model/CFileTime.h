#pragma once
#include "base/WinTypes.h"

#include <cstdint>

namespace ZelvioLib {

// Conversion between FILETIME (100 ns ticks since 1 January 1601 UTC) and Linux
// times (seconds since 1970 and nanoseconds). A FILETIME keeps a Linux time to the
// 100 ns, the finest step it has: FromUnix drops the last two decimal digits of the
// nanoseconds, and ToUnix gives back the time that FromUnix was given, less those.
class CFileTime {
public:
    CFileTime() = delete;

    static constexpr std::int64_t kEpochDifferenceSeconds = 11644473600LL;
    static constexpr std::int64_t kTicksPerSecond = 10000000LL;

    // Times before 1601 become 0, the earliest FILETIME; times after the last one
    // (year 30828) become the last.
    static FILETIME FromUnix(std::int64_t seconds, std::uint32_t nanoseconds);
    // Every FILETIME has a Linux time; nanoseconds come out as a multiple of 100.
    static void ToUnix(const FILETIME& time, std::int64_t& seconds, std::uint32_t& nanoseconds);

    static ULONGLONG ToTicks(const FILETIME& time);
    static FILETIME FromTicks(ULONGLONG ticks);
    // True when the two times differ by less than tolerance ticks, or are equal.
    static bool WithinTicks(const FILETIME& a, const FILETIME& b, ULONGLONG tolerance);
    // The current time of day, in ticks.
    static ULONGLONG Now();
};

} // namespace ZelvioLib
