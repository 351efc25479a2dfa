/*
 * Converts between Unix time and FILETIME, a 64-bit count of 100-nanosecond ticks since 1601 split
 * into two halves. The conversions and comparisons go through ToTicks and FromTicks, since the
 * halves cannot be calculated with directly.
 */
#include "zelviolib/model/CFileTime.h"

#include <ctime>

namespace ZelvioLib {

FILETIME CFileTime::FromUnix(std::int64_t seconds, std::uint32_t nanoseconds) {
    // Times before 1601 clamp to 0, which also keeps the unsigned cast below from wrapping.
    if (seconds < -kEpochDifferenceSeconds)
        return FromTicks(0);
    // The extra second subtracted leaves room for the nanosecond part, so the sum cannot overflow.
    constexpr std::int64_t maxSeconds = static_cast<std::int64_t>(~0ULL / kTicksPerSecond) - kEpochDifferenceSeconds - 1;
    if (seconds > maxSeconds)
        return FromTicks(~0ULL);
    // Division drops what is below one tick: 150 nanoseconds become 1 tick, which ToUnix returns
    // as 100.
    const ULONGLONG ticks = static_cast<ULONGLONG>(seconds + kEpochDifferenceSeconds) * kTicksPerSecond +
                            nanoseconds / 100;
    return FromTicks(ticks);
}

void CFileTime::ToUnix(const FILETIME& time, std::int64_t& seconds, std::uint32_t& nanoseconds) {
    const ULONGLONG ticks = ToTicks(time);
    seconds = static_cast<std::int64_t>(ticks / kTicksPerSecond) - kEpochDifferenceSeconds;
    nanoseconds = static_cast<std::uint32_t>(ticks % kTicksPerSecond) * 100;
}

ULONGLONG CFileTime::ToTicks(const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME CFileTime::FromTicks(ULONGLONG ticks) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return time;
}

bool CFileTime::WithinTicks(const FILETIME& a, const FILETIME& b, ULONGLONG tolerance) {
    const ULONGLONG x = ToTicks(a);
    const ULONGLONG y = ToTicks(b);
    // The bound is exclusive: with tolerance 2, a difference of 1 passes and 2 does not. Equality
    // is tested apart so that tolerance 0 still accepts equal times.
    return x == y || (x > y ? x - y : y - x) < tolerance;
}

ULONGLONG CFileTime::Now() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return ToTicks(FromUnix(now.tv_sec, static_cast<std::uint32_t>(now.tv_nsec)));
}

} // namespace ZelvioLib
