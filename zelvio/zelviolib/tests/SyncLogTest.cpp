/*
 * Checks the synchronisation log: what it counts, the text it saves and the report it hands out. A
 * test adds entries and marks to a log, saves it into a temporary folder and compares the file
 * byte for byte with a stored golden file, or reads the totals from the report. The text contains
 * dates, so the fixture fixes the time zone and locale and gives each log a counted clock. Logs
 * made in one test share that counter, so a test that needs the same times again must reset it
 * first.
 */
#include "TempFolder.h"

#include "platform/Registry.h"
#include "zelviolib/sync/CSyncLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace ZelvioLibTests {
namespace {

using ZelvioLib::CSyncLog;
using ZelvioLib::CSyncReport;

// Reads in binary mode so line ends are compared as they were written. A file that cannot be
// opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class SyncLog : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        ::setenv("LC_ALL", "C", 1);
    }

    // The clock reads 1700000000 (Tue Nov 14 22:13:20 2023 UTC) at construction and
    // advances 125 seconds on every later reading.
    Base::SmartPtr<CSyncLog> NewLog() {
        // The first reading gives 1700000000 and the second 1700000125. The function keeps a
        // pointer to the fixture, so a log must not read its clock after the test object is gone.
        return Base::MakeSmart<CSyncLog>([this] { return 1700000000 + 125 * readings++; });
    }
    // Saves the log and compares the file with the golden one.
    void ExpectGolden(CSyncLog* log, const char* golden) {
        const std::string path = temp.Bytes("sync.log");
        Base::SmartPtr<CSyncReport> report = log->Save(Base::String::FromUtf8(path));
        EXPECT_EQ(report->LogPath.ToUtf8(), path);
        EXPECT_EQ(ReadFile(path), ReadFile(std::string(QUOLVEX_TEST_DIR) + "/data/" + golden)) << golden;
    }

    int readings = 0;
    TempFolder temp;
};

TEST_F(SyncLog, EmptyLog) {
    auto log = NewLog();
    ExpectGolden(log, "sync-log-empty.txt");
    // The log takes its start from the first reading, at construction, and its end from the
    // second, during the save; the end is therefore checked only after ExpectGolden.
    EXPECT_EQ(log->get_StartTime(), 1700000000);
    EXPECT_EQ(log->get_EndTime(), 1700000125);
}

TEST_F(SyncLog, ReceivedFilesAndASendFailure) {
    auto log = NewLog();
    // The first argument tells success and the second tells sending, as the totals below show: two
    // received files of 1024 and 2048 bytes make 3072, and the middle entry counts as one failed
    // send.
    log->AddEntry(1, 0, u"/peer/Music/one.ogg", 0, u"/home/me/Music/one.ogg", 0, 1024);
    log->AddEntry(0, 1, u"/home/me/Documents/report.odt", 0, u"/peer/Documents/report.odt", 0, 0);
    log->AddEntry(1, 0, u"/peer/Music/two.ogg", 0, u"/home/me/Music/two.ogg", 0, 2048);
    EXPECT_EQ(log->HasFailures(), 1);
    ExpectGolden(log, "sync-log-received-and-send-failure.txt");
    Base::SmartPtr<CSyncReport> report = log->GetReport();
    EXPECT_EQ(report->ReceivedBytes, 3072u);
    EXPECT_EQ(report->ReceiveSuccesses, 2u);
    EXPECT_EQ(report->SendFailures, 1u);
    // The values are unsigned, so a sum of 0 shows in one check that none of the three was
    // counted.
    EXPECT_EQ(report->SentBytes + report->SendSuccesses + report->ReceiveFailures, 0u);
    // The log was already saved above, yet a report from GetReport carries no path; only the one
    // returned by Save names the file.
    EXPECT_TRUE(report->LogPath.IsNullOrEmpty());
}

// Names that differ on the two sides and were left: counted under the failures, listed
// after them, and in the report; not a failure.
TEST_F(SyncLog, ConflictsLeftAreCountedAndListedAfterTheFailures) {
    auto log = NewLog();
    log->AddEntry(1, 1, u"/home/me/Music/one.ogg", 0, u"/peer/Music/one.ogg", 0, 1024);
    log->AddConflictLeft(u"/home/me/Documents/report.odt", u"/peer/Documents/report.odt");
    log->AddConflictLeft(u"/home/me/a\nb", u"/peer/a\nb");
    // A conflict with an empty path on one side is dropped, which is why three calls give a count
    // of 2.
    log->AddConflictLeft(u"", u"/peer/nothing");
    EXPECT_EQ(log->HasFailures(), 0);
    ExpectGolden(log, "sync-log-conflicts-left.txt");
    EXPECT_EQ(log->GetReport()->ConflictsLeft, 2u);
    log->Clear();
    EXPECT_EQ(log->GetReport()->ConflictsLeft, 0u);
}

// A run stopped by the user reads as stopped, not completed, and says what that left.
TEST_F(SyncLog, ACanceledRunSaysSoInItsHeader) {
    auto log = NewLog();
    log->AddEntry(1, 1, u"/home/me/Music/one.ogg", 0, u"/peer/Music/one.ogg", 0, 1024);
    log->MarkCanceled();
    ExpectGolden(log, "sync-log-canceled.txt");
}

// A run cut by the lost link says so under its completion time, with what it had
// still to copy, and keeps every line of its header as it was.
TEST_F(SyncLog, ARunCutByTheLostLinkSaysSoAndWhatItHadNotCopied) {
    auto log = NewLog();
    log->AddEntry(1, 1, u"/home/me/Music/one.ogg", 0, u"/peer/Music/one.ogg", 0, 1024);
    // 2u << 20 is 2097152 bytes, or 2 MiB, still to be copied in 3 files.
    log->MarkConnectionLost({true, 3, 2u << 20});
    ExpectGolden(log, "sync-log-link-lost.txt");
    // The report carries the account, for the page that shows the run's end.
    Base::SmartPtr<CSyncReport> report = log->GetReport();
    EXPECT_TRUE(report->ConnectionLost);
    EXPECT_EQ(report->NotCopied.files, 3u);
    EXPECT_EQ(report->NotCopied.bytes, 2u << 20);
    EXPECT_FALSE(NewLog()->GetReport()->ConnectionLost);
}

TEST_F(SyncLog, TheLostLinkParagraphTellsWhatWasLeft) {
    // The first member chooses the wording: false means the loss came during the comparison,
    // before the amount was known. With true, 1 file is written in the singular, and 3u << 30
    // (3221225472, which needs the unsigned type) reads as 3.00 GiB. Zero files drop the amount
    // from the sentence altogether.
    const struct Case {
        ZelvioLib::CopiesLeft left;
        const char* paragraph;
    } cases[] = {
        {{false, 0, 0},
         "The connection with the other computer was lost while the folders were being compared: no file was "
         "copied, and every file was left as it was."},
        {{true, 1, 10},
         "The connection with the other computer was lost before the synchronization ended, with 1 file (10 bytes) "
         "still to be copied. The files it had not reached were left as they were."},
        {{true, 12345, 3u << 30},
         "The connection with the other computer was lost before the synchronization ended, with 12345 files "
         "(3.00 GiB) still to be copied. The files it had not reached were left as they were."},
        {{true, 0, 0},
         "The connection with the other computer was lost before the synchronization ended: the files it had not "
         "reached were left as they were."},
    };
    for (const Case& c : cases) {
        // Puts the clock back for each case, so that every log starts at 22:13:20 and is saved 125
        // seconds later, at the 22:15:25 searched for below.
        readings = 0;
        auto log = NewLog();
        log->MarkConnectionLost(c.left);
        const std::string path = temp.Bytes("sync.log");
        log->Save(Base::String::FromUtf8(path));
        const std::string text = ReadFile(path);
        // The searched text runs from the completion line to the first count, which fixes the
        // paragraph's place and the blank line on either side of it as well as its words.
        EXPECT_NE(text.find("Completed:\tTue Nov 14 22:15:25 2023\n\n" + std::string(c.paragraph) +
                            "\n\nFiles Sent:      \t0\n"),
                  std::string::npos)
            << text;
    }
    // A log cleared for a new run is not marked any more.
    readings = 0;
    auto log = NewLog();
    log->MarkConnectionLost({true, 1, 1});
    log->MarkCanceled();
    log->Clear();
    EXPECT_FALSE(log->get_ConnectionLost());
    EXPECT_FALSE(log->get_Canceled());
    // After Clear the saved text must equal that of a log which was never marked, times included,
    // hence the clock reset above.
    ExpectGolden(log, "sync-log-empty.txt");
}

TEST_F(SyncLog, ErrorTextsAndNamesThatCannotBreakTheLayout) {
    auto log = NewLog();
    // This failed receive passes 5 as its sixth argument, where the other entries pass 0.
    log->AddEntry(0, 0, u"/peer/Pictures/cat.jpg", 0, u"/home/me/Pictures/cat.jpg", 5, 0);
    // A line feed, a line separator, a backslash and a byte that is not UTF-8.
    log->AddEntry(1, 1, u"/home/me/line\nbreak\u2028\\\xDCFF.txt", 0, u"/peer/tab\tname", 0, 10);
    ExpectGolden(log, "sync-log-error-text.txt");
}

TEST_F(SyncLog, EntriesWithoutAPathAndSavesWithoutAFile) {
    auto log = NewLog();
    // An entry lacking either path, empty or null, is ignored as a whole: it enters no list, and
    // its 100 bytes are not added to the totals.
    log->AddEntry(1, 1, u"/a", 0, u"", 0, 100);
    log->AddEntry(1, 0, nullptr, 0, u"/b", 0, 100);
    EXPECT_EQ(log->get_Sent()->get_Count() + log->get_Received()->get_Count(), 0);
    EXPECT_EQ(log->get_SentBytes() + log->get_ReceivedBytes(), 0u);

    log->AddEntry(1, 1, u"/a", 0, u"/b", 0, 100);
    // With no path, Save still returns the totals but writes nothing and leaves the end time at 0.
    Base::SmartPtr<CSyncReport> report = log->Save(nullptr);
    EXPECT_EQ(report->SendSuccesses, 1u);
    EXPECT_EQ(report->SentBytes, 100u);
    EXPECT_TRUE(report->LogPath.IsNullOrEmpty());
    EXPECT_EQ(log->get_EndTime(), 0);

    // The parent folders do not exist, so the file cannot be created. Save answers with an empty
    // LogPath rather than an exception, and the totals in its report remain valid.
    const std::string unwritable = temp.Bytes("missing/folder/sync.log");
    report = log->Save(Base::String::FromUtf8(unwritable));
    EXPECT_TRUE(report->LogPath.IsNullOrEmpty());
    EXPECT_EQ(report->SendSuccesses, 1u);

    log->AddEntry(0, 0, u"/a", 0, u"/b", 0, 0);
    // Clear empties the lists and the failures but not the byte totals, so the 100 bytes of the
    // successful entry above are still there.
    log->Clear();
    EXPECT_EQ(log->HasFailures(), 0);
    EXPECT_EQ(log->get_Sent()->get_Count(), 0);
    EXPECT_EQ(log->get_SentBytes(), 100u) << "the totals stay";
}

TEST_F(SyncLog, ShareAddressKeysInOrderAndItsHostSetting) {
    ::setenv("VANTREL_HKLM_DIR", temp.Path().c_str(), 1);
    auto log = NewLog();
    for (int i = 0; i < 3; ++i)
        log->AddEntry(1, 1, u"/a", 0, u"/b", 0, 1048576 / 4 + (i == 0 ? 1048576 / 4 : 0));
    // The first entry carries 262144 + 262144 bytes and the other two 262144 each, which makes the
    // 1048576 of the address.
    Base::SmartPtr<CSyncReport> report = log->GetReport();
    const std::string query =
        "/quolvex/share.aspx?type=sync&SentBytes=1048576&ReceivedBytes=0&SendSuccesses=3&SendFailures=0"
        "&ReceiveSuccesses=0&ReceiveFailures=0";
    EXPECT_EQ(report->GetShareUrl(u"sync").ToUtf8(), "https://www.vantrel.com" + query);

    // The key is created only after the address was checked once, so that check covers the default
    // host used when there is no setting at all.
    Base::SmartPtr<Platform::CRegistryKey> key = Platform::CRegistry::CreateKey(CSyncReport::ShareHostKey);
    ASSERT_FALSE(key.IsNull());
    // A host name is accepted with or without a port. A setting containing a slash, a question
    // mark or an at sign, which could change the meaning of the address, gives the default host,
    // as does an empty one.
    const struct {
        const char16_t* setting;
        const char* host;
    } cases[] = {
        {u"share.example.org", "share.example.org"},
        {u"share.example.org:8443", "share.example.org:8443"},
        {u"evil.example/phish?x=", "www.vantrel.com"},
        {u"user@host", "www.vantrel.com"},
        {u"", "www.vantrel.com"},
    };
    for (const auto& c : cases) {
        // The report was made before any of these settings, so GetShareUrl has to read the setting
        // on each call for the host to change.
        ASSERT_EQ(key->SetStringValue(CSyncReport::ShareHostValue, c.setting), 1);
        EXPECT_EQ(report->GetShareUrl(u"sync").ToUtf8(), std::string("https://") + c.host + query);
    }
}

} // namespace
} // namespace ZelvioLibTests
