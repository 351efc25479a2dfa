/*
 * Exercises the log by writing through it and reading the file back, using the path and line
 * helpers of the LogFile fixture. An opened file starts with a blank line, and in the default
 * setup start and finish lines enclose the messages, which is why the tests index lines from 1 or
 * 2. Later tests cover file locking between writers, line integrity under many threads and writing
 * during process exit. The last test is separate and checks the translation of Windows date
 * formats to the glibc form.
 */
#include "LogFile.h"

#include "base/CLog.h"
#include "base/DateFormat.h"
#include "base/String.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <regex>
#include <thread>
#include <unistd.h>

using Base::CLog;
using Base::String;

namespace {

// Matches a time without tabs, a thread id of 0x and eight uppercase hex digits, and the message
// as group 1, with tabs between them.
const std::regex kLine(R"(^[^\t]+\t0x[0-9A-F]{8}\t(.*)$)");

// A line of the wrong shape comes back marked and whole, so the comparison in the test fails and
// prints the offending line.
std::string MessageOf(const std::string& line) {
    std::smatch m;
    return std::regex_match(line, m, kLine) ? m[1].str() : "<malformed: " + line + ">";
}

// Must be called on the thread that wrote the line, because it formats the id of the caller.
std::string ThreadId() {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%.8X", static_cast<unsigned>(gettid()));
    return buf;
}

} // namespace

class CLogTest : public LogFile {};

TEST_F(CLogTest, DefaultLineIsTimeThreadIdAndMessage) {
    {
        CLog log;
        ASSERT_TRUE(log.Open(Path16().c_str(), 0));
        log.Write(256, u"copied %d files to %s", 3, String(u"/home/u/\u00e9t\u00e9"));
        log.Close();
    }
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], ""); // Open writes a line end of its own
    EXPECT_EQ(MessageOf(lines[1]).rfind("Log Started at: ", 0), 0u) << lines[1];
    EXPECT_EQ(MessageOf(lines[2]), "copied 3 files to /home/u/\xc3\xa9t\xc3\xa9");
    EXPECT_NE(lines[2].find("\t" + ThreadId() + "\t"), std::string::npos) << lines[2];
    EXPECT_EQ(MessageOf(lines[3]).rfind("Log Finished at: ", 0), 0u) << lines[3];
    EXPECT_EQ(Contents().find('\r'), std::string::npos);
}

TEST_F(CLogTest, DropsLinesItMustNotWrite) {
    // The mask 0x300 is 256 | 512, so those two levels pass, while level 1 shares no bit with it.
    // Level 0 has no bit at all and is dropped as well.
    CLog log(7, 0x300);
    log.Write(256, u"before open");
    ASSERT_TRUE(log.Open(Path16().c_str(), 0));
    log.Write(0, u"level zero");
    log.Write(1, u"masked out");
    log.Write(256, String::Null());
    log.Write(512, u"kept %s", u"line");
    // WriteText does no formatting, so the percent sign comes through as it is.
    log.WriteText(256, u"100% already formatted");
    log.Close();
    log.Write(256, u"after close");
    log.WriteText(256, u"after close");
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u) << Contents(); // the blank line and the two kept lines
    EXPECT_EQ(MessageOf(lines[1]), "kept line");
    EXPECT_EQ(MessageOf(lines[2]), "100% already formatted");
}

TEST_F(CLogTest, AppendKeepsEarlierTextAndFreshOpenTruncates) {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the log opens it.
    std::ofstream(path_) << "earlier run\n";
    {
        CLog log;
        ASSERT_TRUE(log.Open(Path16().c_str(), 1));
        log.Close();
    }
    auto lines = Lines();
    // The kept line, then the blank line, the start line and the finish line of the new run.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "earlier run");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(MessageOf(lines[2]).rfind("Log Started at: ", 0), 0u);
    {
        CLog log;
        ASSERT_TRUE(log.Open(Path16().c_str(), 0));
    } // the destructor closes
    lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(MessageOf(lines[2]).rfind("Log Finished at: ", 0), 0u);
}

TEST_F(CLogTest, OpenFailsOnBadPathsAndSecondOpenKeepsFirstFile) {
    CLog log;
    EXPECT_FALSE(log.Open(nullptr, 0));
    EXPECT_FALSE(log.Open(u"", 0));
    EXPECT_FALSE(log.Open(u"/nonexistent-dir/x.log", 0));
    ASSERT_TRUE(log.Open(Path16().c_str(), 0));
    std::string other = (dir_ / "other.log").string();
    // An open log answers true to another Open but stays with its first file: the other path is
    // never created and the next message lands in the first one.
    EXPECT_TRUE(log.Open(String(other.c_str()), 0));
    log.Write(1, u"where");
    log.Close();
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_EQ(MessageOf(Lines()[2]), "where");
}

TEST_F(CLogTest, SecondWriterIsRefusedWithoutTouchingTheFile) {
    CLog first;
    ASSERT_TRUE(first.Open(Path16().c_str(), 0));
    first.Write(1, u"mine");
    CLog second;
    EXPECT_FALSE(second.Open(Path16().c_str(), 0)); // would truncate if it got that far
    // Another process sees the file locked too.
    std::string probe = "python3 -c 'import fcntl,sys; fcntl.flock(open(sys.argv[1], \"a\"), "
                        "fcntl.LOCK_EX | fcntl.LOCK_NB)' " + path_ + " 2>/dev/null";
    // LOCK_NB makes the probe exit with an error at once instead of waiting for the lock.
    EXPECT_NE(std::system(probe.c_str()), 0);
    first.Close();
    // The same command succeeds after Close, which shows that the earlier failure came from the
    // lock and not from the command itself.
    EXPECT_EQ(std::system(probe.c_str()), 0);
    EXPECT_EQ(MessageOf(Lines()[2]), "mine");
}

TEST_F(CLogTest, OptionsChooseThePartsOfALine) {
    {
        CLog log(0); // no time, no thread id, no flush per line
        ASSERT_TRUE(log.Open(Path16().c_str(), 0));
        log.Write(1, u"plain");
        // Must be read before Close, which writes out the held lines.
        EXPECT_EQ(Contents(), ""); // still held back without the flush option
        log.Close();
    }
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "plain");
    EXPECT_EQ(lines[1].rfind("Log Started at: ", 0), 0u);

    CLog log(8 | 4);
    ASSERT_TRUE(log.Open(String((dir_ / "stdout.log").string().c_str()), 0));
    // Capturing starts after Open and stops before Close, so nothing those two calls might print
    // can reach shown.
    testing::internal::CaptureStdout();
    log.Write(1, u"to the console %d", 1);
    // The pair takes units 1022 and 1023 counted from 0, so a plain cut after 1023 units would
    // keep its first half alone.
    log.Write(1, u"%s", String::FromUtf16(std::u16string(1022, u'a') + u"\U0001F600tail"));
    std::string shown = testing::internal::GetCapturedStdout();
    log.Close();
    // The second message is cut at 1023 code units, before the surrogate pair that would straddle it.
    EXPECT_EQ(shown, "to the console 1\n" + std::string(1022, 'a') + "\n");
}

TEST_F(CLogTest, ThreadsNeverTearLines) {
    constexpr int kThreads = 8, kLines = 10000;
    {
        CLog log;
        ASSERT_TRUE(log.Open(Path16().c_str(), 0));
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&log, t] {
                for (int i = 0; i < kLines; ++i) log.Write(256, u"thread %d line %d", t, i);
            });
        for (auto& th : threads) th.join();
        log.Close();
    }
    auto lines = Lines();
    // 8 * 10000 messages plus the blank, start and finish lines: 80003.
    ASSERT_EQ(lines.size(), 3u + kThreads * kLines);
    // The number each thread's next line must carry. Threads may interleave freely, but a lost,
    // repeated or reordered line breaks the count of its thread.
    int next[kThreads] = {};
    for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
        // time TAB 0xXXXXXXXX TAB "thread t line n", each thread's lines in order
        const std::string& line = lines[i];
        std::size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
        // The second tab is 11 places after the first: the tab itself, 0x and eight digits.
        ASSERT_TRUE(tab1 != std::string::npos && tab1 > 0 && tab2 == tab1 + 11) << line;
        ASSERT_EQ(line.compare(tab1 + 1, 2, "0x"), 0) << line;
        ASSERT_EQ(line.find_first_not_of("0123456789ABCDEF", tab1 + 3), tab2) << line;
        int t = -1, n = -1;
        ASSERT_EQ(std::sscanf(line.c_str() + tab2 + 1, "thread %d line %d", &t, &n), 2) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        ASSERT_EQ(n, next[t]++) << line;
        // sscanf ignores whatever follows the last number, so the message is rebuilt and compared
        // whole to catch trailing fragments.
        ASSERT_EQ(line.substr(tab2 + 1), "thread " + std::to_string(t) + " line " + std::to_string(n));
    }
}

TEST_F(CLogTest, InstanceOutlivesStaticDestruction) {
    CLog& log = CLog::Instance();
    EXPECT_EQ(&log, &CLog::Instance());
    // A worker still writing while the process runs its exit handlers finds the log alive.
    EXPECT_EXIT(
        {
            static std::atomic<bool> wrote{false};
            CLog::Instance().Open(Path16().c_str(), 0);
            std::thread([] {
                // The loop never ends, so the detached thread can still be writing when std::exit
                // runs the exit handlers.
                for (;;) {
                    CLog::Instance().Write(1, u"late writer");
                    wrote = true;
                }
            }).detach();
            while (!wrote) std::this_thread::yield();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    // The log was opened in the child process of the exit test, but its file remains for the
    // parent to read. The blank and start lines come first, so index 2 is the first message.
    auto lines = Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(MessageOf(lines[2]), "late writer");
}

TEST(DateFormat, WindowsHashFlagBecomesGlibcForm) {
    // For numeric fields the # becomes glibc's "-", which drops the padding; for names and for %c
    // and %x it just disappears. In "%%#d" the two percent signs form a literal one, so the rest
    // is plain text and must stay.
    const std::pair<const char*, const char*> table[] = {
        {"%#c", "%c"},           {"%#x", "%x"},         {"%#d.%#m.%Y", "%-d.%-m.%Y"},
        {"%#H:%#M:%#S", "%-H:%-M:%-S"}, {"%#B %#a", "%B %a"}, {"%%#d", "%%#d"},
        {"%#", "%"},             {"plain", "plain"},    {"%#j %#y %#I", "%-j %-y %-I"},
    };
    for (auto [windows, posix] : table) EXPECT_EQ(Base::DateFormat::ToPosix(windows), posix) << windows;

    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 1 mean February 2024. Minutes lack
    // the # and keep their zero: 7:03.
    t.tm_year = 124, t.tm_mon = 1, t.tm_mday = 5, t.tm_hour = 7, t.tm_min = 3;
    EXPECT_EQ(Base::DateFormat::Format(u"%#d/%#m/%Y %#H:%M", t).ToUtf8(), "5/2/2024 7:03");
    EXPECT_TRUE(Base::DateFormat::Format(u"%#c", t) == Base::DateFormat::Format(u"%c", t));
}
