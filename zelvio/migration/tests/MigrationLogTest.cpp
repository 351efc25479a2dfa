// The transfer log's file against golden copies (clock and time zone fixed), its
// failures and its clearing between runs.
#include "TempFolder.h"

#include "migration/CMigrationLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace MigrationTests {
namespace {

using namespace ZelvioLib;

// Binary mode keeps the bytes as they are, so the comparison with a golden copy is exact.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class MigrationLog : public ::testing::Test {
protected:
    // The log writes its times as text, so the zone has to be fixed before a log is made; tzset
    // makes the C library take up the new TZ.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        ::setenv("LC_ALL", "C", 1);
    }

    // The clock reads 1700000000 (Tue Nov 14 22:13:20 2023 UTC) first and advances
    // 125 seconds on every later reading.
    Base::SmartPtr<CMigrationLog> NewLog() {
        // The count belongs to the fixture and not to the log, so a second log in the same test
        // goes on where the first one stopped unless readings is reset.
        return Base::MakeSmart<CMigrationLog>([this] { return 1700000000 + 125 * readings++; });
    }
    // Saves the log, checks that the report names the path it was given and compares the whole
    // file with the golden copy. Saving reads the clock, so it moves the time on for what follows.
    void ExpectGolden(CMigrationLog* log, const char* golden) {
        const std::string path = temp.Bytes("Transfer.log");
        EXPECT_EQ(log->Save(Base::String::FromUtf8(path))->LogPath.ToUtf8(), path);
        EXPECT_EQ(ReadFile(path), ReadFile(std::string(QUOLVEX_TEST_DIR) + "/data/" + golden)) << golden;
    }

    int readings = 0;
    ZelvioLibTests::TempFolder temp;
};

TEST_F(MigrationLog, NothingCopied) {
    auto log = NewLog();
    EXPECT_EQ(log->HasFailures(), 0);
    ExpectGolden(log, "transfer-log-empty.txt");
}

TEST_F(MigrationLog, CopiedFilesOnly) {
    auto log = NewLog();
    // The two sizes add up to 1572864 bytes, exactly one and a half times 1048576. The second name
    // contains a line break, which a file name may have, and the golden copy fixes how it is
    // written.
    log->AddEntry(1, 1, u"/home/alice/Documents/a.txt", 0, u"/home/al/Docs/a.txt", 0, 1000000);
    log->AddEntry(1, 1, u"/home/alice/Documents/b\nc.txt", 0, u"/home/al/Docs/b\nc.txt", 0, 572864);
    EXPECT_EQ(log->HasFailures(), 0);
    ExpectGolden(log, "transfer-log-copied.txt");
}

TEST_F(MigrationLog, FailuresComeBeforeTheCopiedFiles) {
    auto log = NewLog();
    log->AddEntry(1, 1, u"/Photos/1.jpg", 0, u"/media/e/Photos/1.jpg", 0, 2048);
    // A first argument of 0 makes the entry a failure, here with an error code for each side and
    // no bytes copied.
    log->AddEntry(0, 1, u"/Photos/2.jpg", 5, u"/media/e/Photos/2.jpg", 112, 0);
    log->AddOtherFailure(u"Could not create directory '/media/e/Music' on destination computer. (Permission denied)");
    // Empty and null messages are dropped, so the count below stays at one.
    log->AddOtherFailure(u"");
    log->AddOtherFailure(nullptr);
    EXPECT_EQ(log->get_OtherFailures()->get_Count(), 1);
    EXPECT_EQ(log->HasFailures(), 1);
    ExpectGolden(log, "transfer-log-failures.txt");
}

// A file the conflict rule left on the new PC is listed, after the failures, and is no
// failure itself.
TEST_F(MigrationLog, AConflictLeftIsListedBeforeTheCopiedFiles) {
    auto log = NewLog();
    // The copied file is added first and the conflict last, so the order checked below cannot
    // simply be the order of the calls.
    log->AddEntry(1, 1, u"/a", 0, u"/b", 0, 1);
    log->AddOtherFailure(u"other");
    log->AddConflictLeft(u"/home/alice/notes.txt", u"/home/al/notes.txt");
    EXPECT_EQ(log->GetReport()->ConflictsLeft, 1u);
    const std::string path = temp.Bytes("Transfer.log");
    log->Save(Base::String::FromUtf8(path));
    const std::string text = ReadFile(path);
    const auto other = text.find("\nOther Failures\n"), left = text.find("\nConflicts Left As They Were\n"),
               copied = text.find("\nFiles Copied\n");
    ASSERT_NE(left, std::string::npos) << text;
    // If the other failures had no heading, find would give npos, the largest value, and this
    // comparison would fail as well.
    EXPECT_LT(other, left);
    EXPECT_LT(left, copied);
    EXPECT_NE(text.find("/home/alice/notes.txt\n  differs from /home/al/notes.txt; both left as they were\n"),
              std::string::npos)
        << text;
}

// A transfer cut by the lost link says so under its completion time, with the files it
// had still to copy, or that it copied nothing when the copying had not begun.
TEST_F(MigrationLog, ATransferCutByTheLostLinkSaysSoAndWhatItHadNotCopied) {
    auto log = NewLog();
    log->AddEntry(1, 1, u"/home/alice/Documents/a.txt", 0, u"/home/al/Docs/a.txt", 0, 1000000);
    log->AddEntry(1, 1, u"/home/alice/Documents/b\nc.txt", 0, u"/home/al/Docs/b\nc.txt", 0, 572864);
    // The values tell that the copying had begun and that 2 files with 3145728 bytes were left.
    log->MarkConnectionLost({true, 2, 3u << 20});
    ExpectGolden(log, "transfer-log-link-lost.txt");

    // Puts the clock back, so this log starts at 22:13:20 and completes at the second reading, 125
    // seconds later, which is the 22:15:25 expected below.
    readings = 0;
    auto early = NewLog();
    early->MarkConnectionLost({false, 0, 0});
    const std::string path = temp.Bytes("early.log");
    early->Save(Base::String::FromUtf8(path));
    EXPECT_NE(ReadFile(path).find("Completed: \tTue Nov 14 22:15:25 2023\n\nThe connection with the other "
                                  "computer was lost before the copying began: no file was copied.\n\nFiles "
                                  "Copied:     0\n"),
              std::string::npos)
        << ReadFile(path);
}

TEST_F(MigrationLog, AnOtherFailureAloneIsAFailure) {
    auto log = NewLog();
    log->AddEntry(1, 1, u"/a", 0, u"/b", 0, 1);
    // The only entry is a success, so the failure must be counted from this message alone.
    log->AddOtherFailure(u"Could not read directory '/x' on source computer. (Permission denied)");
    EXPECT_EQ(log->HasFailures(), 1);
}

TEST_F(MigrationLog, ClearStartsAFreshLog) {
    auto log = NewLog();
    log->AddEntry(1, 1, u"/a", 0, u"/b", 0, 5000);
    log->AddEntry(0, 1, u"/c", 5, u"/d", 0, 0);
    log->AddOtherFailure(u"other");
    // Creating the log took the first reading and saving it the second. Clear therefore starts the
    // new log at the third, 1700000250.
    log->Save(Base::String::FromUtf8(temp.Bytes("first.log")));
    log->Clear();
    EXPECT_EQ(log->HasFailures(), 0);
    EXPECT_EQ(log->get_OtherFailures()->get_Count(), 0);
    EXPECT_EQ(log->get_SentBytes(), 0u);
    EXPECT_EQ(log->get_Sent()->get_Count(), 0);
    // Zero stands for a log that has not been completed, although the earlier Save had set an end.
    EXPECT_EQ(log->get_EndTime(), 0);
    EXPECT_EQ(log->get_StartTime(), 1700000000 + 125 * 2) << "cleared at the third reading";
    EXPECT_EQ(log->GetReport()->SentBytes, 0u);
}

} // namespace
} // namespace MigrationTests
