/*
 * Checks CFileTime's conversion from Unix seconds and nanoseconds to FILETIME ticks and back,
 * including times before 1970 and beyond both ends of the range.
 */
#include "zelviolib/model/CFileTime.h"

#include <gtest/gtest.h>

namespace ZelvioLibTests {
namespace {

using ZelvioLib::CFileTime;

TEST(FileTime, LinuxTimesAndFiletimeTicks) {
    struct Case {
        std::int64_t seconds;
        std::uint32_t nanoseconds;
        ULONGLONG ticks;
    };
    // Nanoseconds count forward even before 1970, so -1 s plus 999999900 ns is one tick before the
    // epoch. All are multiples of 100, or the way back could not match exactly.
    const Case cases[] = {
        {0, 0, 116444736000000000ULL},                 // 1970-01-01
        {-11644473600LL, 0, 0},                        // 1601-01-01, the first FILETIME
        {-1, 999999900, 116444735999999999ULL},        // the last tick before 1970
        {1614834367, 123456700, 132593079671234567ULL},
    };
    for (const Case& c : cases) {
        const FILETIME time = CFileTime::FromUnix(c.seconds, c.nanoseconds);
        EXPECT_EQ(CFileTime::ToTicks(time), c.ticks) << c.seconds;
        std::int64_t seconds = 0;
        std::uint32_t nanoseconds = 0;
        CFileTime::ToUnix(time, seconds, nanoseconds);
        EXPECT_EQ(seconds, c.seconds);
        EXPECT_EQ(nanoseconds, c.nanoseconds);
    }
    // Below the 100 ns step is dropped; out of range clamps to the ends.
    EXPECT_EQ(CFileTime::ToTicks(CFileTime::FromUnix(0, 199)), 116444736000000001ULL);
    EXPECT_EQ(CFileTime::ToTicks(CFileTime::FromUnix(-20000000000LL, 0)), 0u);
    // These seconds times ten million ticks would overflow 64 bits.
    EXPECT_EQ(CFileTime::ToTicks(CFileTime::FromUnix(INT64_MAX, 0)), ~0ULL);
    // The two halves of 116444736000000000, which is 0x019DB1DED53E8000, catch swapped words.
    EXPECT_EQ(CFileTime::FromUnix(0, 0).dwLowDateTime, 0xD53E8000u);
    EXPECT_EQ(CFileTime::FromUnix(0, 0).dwHighDateTime, 0x019DB1DEu);
}

} // namespace
} // namespace ZelvioLibTests
