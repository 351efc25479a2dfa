/*
 * Checks the static text, number, path and time helpers of CUtil. Expected values stand in case
 * tables or come from independent programs, python3 and readlink, run through Shell. Locale, time
 * zone and data folder are steered by environment variables, which an EnvironmentGuard puts back
 * when it is destroyed. Two things outlive a single call and need care: the installed string
 * table, which its test removes again, and the C library's time zone, which must be reread with
 * tzset after each change of TZ.
 */
#include "base/tests/ExpectThrow.h"
#include "platform/LastError.h"
#include "platform/StringTable.h"
#include "platform/Util.h"
#include "UtilityTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using Platform::CUtil;
using UtilityTest::Quoted;
using UtilityTest::Shell;
using UtilityTest::U;
using UtilityTest::U8;

// Without a slash both functions return the whole text, so the two parts cannot simply be joined
// again. The root keeps its slash: "/x" gives "/" and "x". A backslash is an ordinary character
// here.
TEST(Util, SplitsPathsAtTheLastSlash) {
    struct Case {
        const char16_t* text;
        const char* before;
        const char* after;
    } cases[] = {
        {u"/home/user/file.txt", "/home/user", "file.txt"},
        {u"/x", "/", "x"},
        {u"/", "/", ""},
        {u"/home/dir/", "/home/dir", ""},
        {u"name", "name", "name"},
        {u"", "", ""},
        {u"a\\b", "a\\b", "a\\b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.text));
        EXPECT_EQ(U8(CUtil::GetStringBeforeLastWack(c.text)), c.before);
        EXPECT_EQ(U8(CUtil::GetStringAfterLastWack(c.text)), c.after);
    }
    EXPECT_EQ(U8(CUtil::AppendWack(u"/a")), "/a/");
    // A slash is added only when the text does not already end in one, so repeated calls change
    // nothing. Empty text becomes "/".
    EXPECT_EQ(U8(CUtil::AppendWack(u"/a/")), "/a/");
    EXPECT_EQ(U8(CUtil::AppendWack(u"")), "/");
    // The three functions share one signature, so a single list of pointers can check that each
    // refuses null with the same message.
    for (auto f : {&CUtil::GetStringBeforeLastWack, &CUtil::GetStringAfterLastWack, &CUtil::AppendWack})
        EXPECT_TRUE(Throws<Base::ArgumentNullException>([f] { f(nullptr); }, u"Argument s is NULL"));
}

TEST(Util, QuotesAndShortensText) {
    EXPECT_EQ(U8(CUtil::AddQuotes(u"/opt/Vantrel Holvane")), "\"/opt/Vantrel Holvane\"");
    EXPECT_EQ(U8(CUtil::AddQuotes(u"")), "\"\"");
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([] { CUtil::AddQuotes(nullptr); }, u"Argument str is NULL"));

    // The limit is 25 characters including the dots. These 26 letters are cut to the first 22 plus
    // "...", while the first 25 letters alone come back unchanged.
    std::string text26 = "abcdefghijklmnopqrstuvwxyz";
    EXPECT_EQ(U8(CUtil::ShortenWithEllipsis(U(text26))), "abcdefghijklmnopqrstuv...");
    EXPECT_EQ(U8(CUtil::ShortenWithEllipsis(U(text26.substr(0, 25)))), text26.substr(0, 25));
    EXPECT_EQ(U8(CUtil::ShortenWithEllipsis(u"")), "");
    // Null passes through as null here, whereas AddQuotes throws for it.
    EXPECT_TRUE(CUtil::ShortenWithEllipsis(nullptr).IsNull());
}

TEST(Util, StringToIntAcceptsOnlyRealNumbers) {
    // Leading blanks, a sign and trailing letters are accepted around a nonzero number: "12abc"
    // gives 12. Zero is stricter: "0" and "000" pass, but " 0" and "-0" are refused. Both ends of
    // the int range are refused like an overflow, so the accepted values run from -2147483647 to
    // 2147483646.
    struct Case {
        const char16_t* text;
        int result;
        int value; // checked when result is 1
    } cases[] = {
        {u"0", 1, 0},           {u"000", 1, 0},         {u"abc", 0, 0},          {u"", 0, 0},
        {u" 0", 0, 0},          {u"-0", 0, 0},          {u"12abc", 1, 12},       {u"  -42", 1, -42},
        {u"+7", 1, 7},          {u"\t15 ", 1, 15},      {u"2147483646", 1, 2147483646},
        {u"2147483647", 0, 0},  {u"-2147483648", 0, 0}, {u"99999999999", 0, 0}, {u"-2147483647", 1, -2147483647},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.text));
        // No case expects 12345, so a success that forgets to write its result is noticed.
        int value = 12345;
        EXPECT_EQ(CUtil::StringToInt(c.text, value), c.result);
        // After a refusal the content of value is not checked in these cases; only the null text
        // below is required to leave it alone.
        if (c.result) {
            EXPECT_EQ(value, c.value);
        }
    }
    int untouched = 5;
    EXPECT_EQ(CUtil::StringToInt(nullptr, untouched), 0);
    EXPECT_EQ(untouched, 5);
}

TEST(Util, FormatsSizesWithUnitWords) {
    UtilityTest::EnvironmentGuard env;
    // LC_ALL takes precedence over the other locale variables, so the decimal point does not
    // depend on the machine's settings.
    env.Set("LC_ALL", "C");
    // Digits are cut off, not rounded: 10239 bytes are 9.999 KiB and give "9.99 KiB". Decimals
    // shrink from two to none as the number grows to three digits. The next unit starts at 1000 of
    // the current one, so 1024000 bytes, exactly 1000 KiB, appear as "0.97 MiB". Plain bytes are
    // the exception and run up to 1023.
    struct Case {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.00 KiB"},
        {1536, "1.50 KiB"},
        {10239, "9.99 KiB"},
        {10240, "10.0 KiB"},
        {102399, "99.9 KiB"},
        {102400, "100 KiB"},
        {1023999, "999 KiB"},
        {1024000, "0.97 MiB"},
        {1048576, "1.00 MiB"},
        {5368709120ull, "5.00 GiB"},
        {1099511627776ull, "1.00 TiB"},
        {1125899906842624ull, "1.00 PiB"},
        {UINT64_MAX, "15.99 EiB"},
    };
    for (const auto& c : cases) EXPECT_EQ(U8(CUtil::FormatByteSize(c.bytes)), c.text) << c.bytes;
    // The change must take effect on the very next call, so the separator may not be remembered
    // from the first one.
    env.Set("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(U8(CUtil::FormatByteSize(1536)), "1,50 KiB");
}

TEST(Util, FormatsNumbersInGroupsOfThree) {
    UtilityTest::EnvironmentGuard env;
    // LC_ALL and LC_NUMERIC both outrank LANG and have to be unset for LANG to decide.
    env.Set("LC_ALL", nullptr);
    env.Set("LC_NUMERIC", nullptr);
    env.Set("LANG", "C.UTF-8");
    // The list covers both sides of the first separator, 999 and 1000, and both ends of the range.
    // The magnitude of INT64_MIN does not fit in an int64_t, so simple negation would overflow.
    std::vector<std::int64_t> numbers{0, 7, 999, 1000, -1000, 1234567, -987654321, INT64_MAX, INT64_MIN};
    std::string program = "for n in [";
    for (auto n : numbers) program += std::to_string(n) + ",";
    program += "]: print(f'{n:,}')";
    // The program contains single quotes of its own, which Quoted escapes so that the shell passes
    // it on as one argument.
    auto expected = Shell("python3 -c " + Quoted(program));
    ASSERT_TRUE(expected);
    std::istringstream lines(*expected);
    // Python prints one line for each number in the same order. A missing line would leave the
    // text empty and fail the comparison.
    for (auto n : numbers) {
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(U8(CUtil::FormatNumber(n)), line);
    }
    env.Set("LANG", "de_DE.UTF-8");
    EXPECT_EQ(U8(CUtil::FormatNumber(-1234567)), "-1.234.567");
    // LANG is still German at this point, so the commas show that LC_NUMERIC outranks it.
    env.Set("LC_NUMERIC", "en_US.UTF-8");
    EXPECT_EQ(U8(CUtil::FormatNumber(1234567)), "1,234,567");
}

TEST(Util, ErrorMessagesComeFromTheWin32Table) {
    EXPECT_EQ(U8(CUtil::GetErrorMessage(ERROR_ACCESS_DENIED)), U8(Platform::GetWin32ErrorText(ERROR_ACCESS_DENIED)));
    EXPECT_EQ(U8(CUtil::GetErrorMessage(ERROR_ACCESS_DENIED)), "Permission denied");
    // A code without a text gives an empty string and not null, so callers can append the result
    // directly.
    Base::String none = CUtil::GetErrorMessage(0xDEADBEEF);
    EXPECT_FALSE(none.IsNull());
    EXPECT_EQ(U8(none), "");
}

TEST(Util, LoadsTextsFromTheInstalledTable) {
    EXPECT_EQ(U8(CUtil::LoadString(4711)), "");
    // The entries are static, so they stay valid for as long as the table is installed, whether or
    // not Install copies them.
    static const Platform::StringTableEntry table[] = {{4711, u"Copy "}, {4712, u" of "}};
    Platform::CStringTable::Install(table, 2);
    EXPECT_EQ(U8(CUtil::LoadString(4711)), "Copy ");
    EXPECT_EQ(U8(CUtil::LoadString(4712)), " of ");
    EXPECT_EQ(U8(CUtil::LoadString(4713)), "");
    // The table is shared by the whole process. Removing it keeps these texts out of later tests
    // and brings back the empty result seen at the start.
    Platform::CStringTable::Install(nullptr, 0);
    EXPECT_EQ(U8(CUtil::LoadString(4711)), "");
}

TEST(Util, FindsTheRunningProgramAndItsLogFile) {
    // The process id is written out because /proc/self would name the readlink process started by
    // the shell.
    auto exe = Shell("readlink /proc/" + std::to_string(::getpid()) + "/exe");
    ASSERT_TRUE(exe);
    EXPECT_EQ(U8(CUtil::GetModuleFileName()), *exe);
    // The folder comes without a trailing slash. The name cut off below is the stem of the log
    // file, with ".log" appended to it.
    EXPECT_EQ(U8(CUtil::GetModuleFolder()), exe->substr(0, exe->rfind('/')));
    std::string name = exe->substr(exe->rfind('/') + 1);

    UtilityTest::TempFolder temp;
    UtilityTest::EnvironmentGuard env;
    env.Set("XDG_DATA_HOME", (temp / "data").c_str());
    EXPECT_EQ(U8(CUtil::GetLogFilePath()), temp / ("data/Vantrel/Logs/" + name + ".log"));
    struct stat st;
    // Asking for the path also creates the folders that lead to it.
    EXPECT_EQ(::stat((temp / "data/Vantrel/Logs").c_str(), &st), 0);

    // A relative XDG_DATA_HOME is ignored in favour of ~/.local/share.
    env.Set("XDG_DATA_HOME", "relative/data");
    // HOME is redirected too, so that the fallback creates its folders in the temporary folder and
    // not in the real home.
    env.Set("HOME", (temp / "home").c_str());
    EXPECT_EQ(U8(CUtil::GetLogFilePath()), temp / ("home/.local/share/Vantrel/Logs/" + name + ".log"));

    // A folder that cannot be made gives no path.
    Shell("touch " + Quoted(temp / "file"));
    // A regular file cannot hold folders for any user, so this fails even for root, whom missing
    // permissions would not stop.
    env.Set("XDG_DATA_HOME", (temp / "file").c_str());
    EXPECT_TRUE(CUtil::GetLogFilePath().IsNull());
}

namespace {

// FILETIME counts of t's wall-clock time in a time zone, and seconds since 1970 of
// wall-clock FILETIME counts there, both from Python's datetime.
std::vector<std::string> PythonTimes(const std::string& zone, const std::vector<std::int64_t>& times,
                                     const std::vector<std::uint64_t>& walls) {
    std::ostringstream program;
    // FILETIME counts steps of 100 ns from 1601, so the script takes whole microseconds from that
    // origin and multiplies by 10. Second 0 in Berlin is 01:00 on the wall and gives
    // 116444772000000000.
    program << "from datetime import datetime, timedelta\n"
               "from zoneinfo import ZoneInfo\n"
               "z = ZoneInfo('" << zone << "')\n"
               "origin = datetime(1601, 1, 1)\n"
               "for t in [";
    for (auto t : times) program << t << ",";
    program << "]:\n"
               "    wall = datetime.fromtimestamp(t, z).replace(tzinfo=None)\n"
               "    print((wall - origin) // timedelta(microseconds=1) * 10)\n"
               "for ft in [";
    // The second loop prints after the first, so the answers for walls start at index times.size()
    // of the result.
    for (auto ft : walls) program << ft << ",";
    program << "]:\n"
               "    wall = origin + timedelta(microseconds=ft // 10)\n"
               "    print(int(wall.replace(tzinfo=z).timestamp()))\n";
    // If Python fails, the output is empty and no lines are returned; the caller's check of the
    // count then reports it.
    auto output = Shell("python3 -c " + Quoted(program.str()));
    std::vector<std::string> lines;
    std::istringstream in(output.value_or(""));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Joins eight bytes stored with the lowest first, starting from the last: 01 02 followed by zeros
// gives 0x0201, or 513. The value must hold at least eight bytes, which the caller asserts
// beforehand.
std::uint64_t Ticks(const Platform::CRegistryValue& value) {
    std::uint64_t ticks = 0;
    for (int i = 7; i >= 0; --i) ticks = (ticks << 8) | value.get_Data()[i];
    return ticks;
}

// The inverse of Ticks. A smaller size or another type builds a value that should be refused; size
// must not exceed 8, the length of the local buffer.
Base::SmartPtr<Platform::CRegistryValue> Binary(std::uint64_t ticks, DWORD size = 8, DWORD type = REG_BINARY) {
    BYTE bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<BYTE>(ticks >> (8 * i));
    return Base::MakeSmart<Platform::CRegistryValue>(u"LastUpdateCheck", type, static_cast<const BYTE*>(bytes), size);
}

} // namespace

TEST(Util, RegistryTimesAgreeWithPythonInTwoTimeZones) {
    // Winter, summer, the hours around a change of offset, the far past and future.
    const std::vector<std::int64_t> times{0,          1700000000, 1688000000, 1679792399, 1679792400,
                                          1698544800, 946684800,  4102444800, -315619200, 253402200000};
    // Wall-clock times: 2023-07-01 12:00, 2023-01-15 08:30:15, 1900-01-01 00:00:00.
    const std::vector<std::uint64_t> walls{133326864000000000ull, 133182450150000000ull, 94354848000000000ull};
    // The guard is held by pointer so that it can be destroyed before the end of the test, ahead
    // of the last tzset.
    auto env = std::make_unique<UtilityTest::EnvironmentGuard>();
    for (const char* zone : {"Europe/Berlin", "America/New_York"}) {
        SCOPED_TRACE(zone);
        env->Set("TZ", zone);
        ::tzset();
        auto expected = PythonTimes(zone, times, walls);
        // Guards the indexing below, and also catches a script that failed or printed too little.
        ASSERT_EQ(expected.size(), times.size() + walls.size());
        for (std::size_t i = 0; i < times.size(); ++i) {
            auto value = CUtil::TimeToRegistryValue(times[i], u"LastUpdateCheck");
            ASSERT_TRUE(value);
            EXPECT_EQ(value->get_Type(), REG_BINARY);
            ASSERT_EQ(value->get_Size(), 8u);
            // At the spring change in Berlin, 1679792399 is 01:59:59 and the next second is
            // 03:00:00, so the two counts lie 3601 seconds apart, or 36010000000 steps.
            EXPECT_EQ(std::to_string(Ticks(*value)), expected[i]) << times[i];
            std::int64_t back = 0;
            EXPECT_EQ(CUtil::RegistryValueToTime(value, back), 1);
            // The way back works only for wall-clock times that occur once. The autumn sample,
            // 1698544800, is 03:00 in Berlin, just after the repeated hour.
            EXPECT_EQ(back, times[i]);
        }
        for (std::size_t i = 0; i < walls.size(); ++i) {
            std::int64_t seconds = 0;
            EXPECT_EQ(CUtil::RegistryValueToTime(Binary(walls[i]), seconds), 1);
            EXPECT_EQ(std::to_string(seconds), expected[times.size() + i]) << walls[i];
        }
    }
    // Destroying the guard restores TZ, and the tzset that follows makes the C library take it up;
    // in the other order later tests would keep the New York zone.
    env.reset();
    ::tzset();
}

TEST(Util, RegistryTimesRefuseOtherValues) {
    // None of the refusals below may write to the result, so one check of 99 at the end covers
    // them all.
    std::int64_t out = 99;
    EXPECT_EQ(CUtil::RegistryValueToTime(nullptr, out), 0);
    // Seven bytes with the right type, then eight bytes with the wrong type, show that size and
    // type are checked separately.
    EXPECT_EQ(CUtil::RegistryValueToTime(Binary(133326864000000000ull, 7), out), 0);
    EXPECT_EQ(CUtil::RegistryValueToTime(Binary(133326864000000000ull, 8, REG_DWORD), out), 0);
    // The top bit is set, so this count would turn negative as a signed 64-bit number.
    EXPECT_EQ(CUtil::RegistryValueToTime(Binary(0x8000000000000000ull), out), 0);
    // One second, or 10000000 steps, below the earliest time accepted in the test above,
    // 94354848000000000.
    EXPECT_EQ(CUtil::RegistryValueToTime(Binary(94354847990000000ull), out), 0); // 1899-12-31 23:59:59
    EXPECT_EQ(out, 99);
}
