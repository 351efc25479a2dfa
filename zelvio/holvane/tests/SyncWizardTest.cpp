// The synchronisation pages' logic without a display: the folder-pair checks and the
// conflict question's way to the page and back.
#include "filebrowser/CFileSystemListModel.h"
#include "holvane/ConflictDialog.h"
#include "holvane/FinishedPage.h"
#include "holvane/HolvaneStrings.h"
#include "holvane/SyncFolderPairCheck.h"
#include "holvane/UiConflictResolver.h"
#include "platform/Event.h"
#include "platform/Platform.h"
#include "platform/WindowMessages.h"
#include "platform/WindowRequest.h"
#include "platform/Util.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/model/CFileTime.h"
#include "zelviolib/model/CFolder.h"
#include "zelviolib/sync/CFolderItem.h"
#include "zelviolib/local/CLocalFileSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using ZelvioLib::ConflictResolution;
using namespace Holvane::Strings;

namespace {

// Each byte becomes one UTF-16 unit, which is right for ASCII text only.
Base::String U16(const std::string& s) { return Base::String(std::u16string(s.begin(), s.end()).c_str()); }

// Checks the order as well as the verdicts: the local folder is judged before the remote one, and
// on each side an empty path comes before the system disk and the unsafe folder.
TEST(SyncFolderPairCheck, TheFirstFailureInOrderIsNamed) {
    // The user's own home is where folders may be synchronised: a temporary one.
    const fs::path mine = fs::temp_directory_path() / ("holvane-pair-" + std::to_string(::getpid()));
    // Two real folders under the temporary home; "gone" is never created, so it serves as the
    // missing one.
    fs::create_directories(mine / "a");
    fs::create_directories(mine / "b");
    const char* oldHome = std::getenv("HOME");
    // Kept as a copy, since the setenv that follows may invalidate the pointer getenv returned.
    const std::string savedHome = oldHome != nullptr ? oldHome : "";
    ::setenv("HOME", mine.c_str(), 1);
    // HOME is already changed here and is put back only after UninitializePlatform, so the
    // platform sees the temporary home all the time it is up.
    ASSERT_EQ(Platform::CPlatform::InitializePlatform(), 1);
    Base::SmartPtr<ZelvioLib::CLocalFileSystem> fsys = new ZelvioLib::CLocalFileSystem();
    const Base::String a = U16((mine / "a").string()), b = U16((mine / "b").string());
    const Base::String missing = U16((mine / "gone").string());
    // Several rows fail in two ways to show which one is named: "/" with "/etc" reports the local
    // disk, not the unsafe remote folder. The last row passes and gives 0.
    const struct {
        Base::String local, remote;
        UINT expected;
    } cases[] = {
        {u"", u"", IDS_NO_LOCAL_FOLDER},            {u"/", u"", IDS_LOCAL_SYSTEM_DISK},
        {u"/etc", b, IDS_LOCAL_FOLDER_UNSAFE},      {missing, b, IDS_LOCAL_FOLDER_UNSAFE},
        {a, u"", IDS_NO_REMOTE_FOLDER},             {a, u"/", IDS_REMOTE_SYSTEM_DISK},
        {a, u"/usr/bin", IDS_REMOTE_FOLDER_UNSAFE}, {u"/", u"/etc", IDS_LOCAL_SYSTEM_DISK},
        {a, b, 0},
    };
    // One local file system plays both computers, so no connection is needed. The two paths are
    // printed with a failure to identify the row.
    for (const auto& c : cases)
        EXPECT_EQ(CSyncFolderPairCheck::FirstFailure(fsys.get(), c.local, fsys.get(), c.remote), c.expected)
            << std::string(c.local.View().begin(), c.local.View().end()) << " | "
            << std::string(c.remote.View().begin(), c.remote.View().end());
    Platform::CPlatform::UninitializePlatform();
    ::setenv("HOME", savedHome.c_str(), 1);
    fs::remove_all(mine);
}

// A page stand-in: every question is answered on another thread by `answer`, counted.
class ScriptedPage : public Platform::IWindowSink {
public:
    // An arbitrary number with no window behind it; the sink only compares handles with it.
    static constexpr HWND Page = 0x5a;
    std::function<void(Platform::CWindowMessage&)> answer;
    int questions = 0;
    std::vector<std::thread> threads;

    BOOL IsWindow(HWND hwnd) override { return hwnd == Page; }
    // The answer runs on a thread of its own, so that the asking thread is free to wait for it as
    // it does in the program. The lambda owns the message until the answer is done.
    BOOL Post(HWND hwnd, std::unique_ptr<Platform::CWindowMessage> message) override {
        if (hwnd != Page)
            return FALSE;
        ++questions;
        threads.emplace_back([this, m = std::shared_ptr<Platform::CWindowMessage>(std::move(message))] { answer(*m); });
        return TRUE;
    }
    // Destroying a std::thread that is still joinable terminates the process, so each one is
    // joined first. Clearing the list makes a second Join harmless, as when a test joins and
    // TearDown follows.
    void Join() {
        for (auto& t : threads)
            t.join();
        threads.clear();
    }
    LRESULT Send(HWND, Platform::CWindowMessage&) override { return 0; }

protected:
    ~ScriptedPage() override = default;
};

// The asking task: only its cancellation matters here.
class CancelableTask : public Platform::ICanceledEvent {
public:
    // IsCanceled and GetCancelEvent share this one event, so setting it both marks the task as
    // cancelled and wakes a wait on it.
    Base::SmartPtr<Platform::CEvent> event = Platform::CEvent::Create(true, false);
    int IsCanceled() override { return event->IsSignalled() ? 1 : 0; }
    Base::SmartPtr<Platform::CEvent> GetCancelEvent() override { return event; }
};

// Puts a ScriptedPage in the place of the window sink and asks through a real resolver. The test
// framework makes a new fixture for each test, so a remembered answer cannot pass from one test to
// another.
class ConflictResolverTest : public ::testing::Test {
protected:
    void SetUp() override {
        page = new ScriptedPage();
        // Saved before the sink is replaced, so that TearDown can put the earlier one back.
        previous = Platform::GetWindowSink();
        Platform::SetWindowSink(page);
        task = new CancelableTask();
        resolver = new CUiConflictResolver(ScriptedPage::Page, task);
    }
    void TearDown() override {
        // The answering threads use the page through a plain pointer, so they must end before the
        // fixture lets go of it.
        page->Join();
        Platform::SetWindowSink(previous);
    }
    // Null items are enough: the resolver only stores them in the request, and the scripted
    // answers do not look at them.
    ConflictResolution Ask() { return resolver->ResolveConflict(nullptr, nullptr, nullptr, nullptr); }

    Base::SmartPtr<ScriptedPage> page;
    Base::SmartPtr<Platform::IWindowSink> previous;
    Base::SmartPtr<CancelableTask> task;
    Base::SmartPtr<CUiConflictResolver> resolver;
};

// The first reply has the repeat bit set, so the second Ask returns the stored UseLeft without
// posting and the count stays at 1.
TEST_F(ConflictResolverTest, AnAnswerWithRepeatIsAskedOnce) {
    page->answer = [](Platform::CWindowMessage& m) {
        // ASSERT macros return from the enclosing function and need it to return void, as this
        // lambda does.
        ASSERT_EQ(m.message, CConflictRequest::Message);
        ASSERT_NE(dynamic_cast<CConflictRequest*>(m.payload.get()), nullptr);
        m.request->Answer(CConflictRequest::Encode(ConflictResolution::UseLeft, 1));
    };
    EXPECT_EQ(Ask(), ConflictResolution::UseLeft);
    EXPECT_EQ(Ask(), ConflictResolution::UseLeft);
    EXPECT_EQ(page->questions, 1);
}

// With the repeat bit clear the resolver stores the answer but never reuses it, so two calls make
// two questions.
TEST_F(ConflictResolverTest, AnAnswerWithoutRepeatIsAskedEachTime) {
    page->answer = [](Platform::CWindowMessage& m) {
        m.request->Answer(CConflictRequest::Encode(ConflictResolution::MakeCopies, 0));
    };
    EXPECT_EQ(Ask(), ConflictResolution::MakeCopies);
    EXPECT_EQ(Ask(), ConflictResolution::MakeCopies);
    EXPECT_EQ(page->questions, 2);
}

TEST_F(ConflictResolverTest, AnUnansweredQuestionLeavesTheFileAndIsNotRemembered) {
    // The dialog was cancelled: the page drops the request unanswered.
    page->answer = [](Platform::CWindowMessage& m) { m.request->Abandon(); };
    // An abandoned request makes the resolver return before it stores anything, which is why the
    // next Ask reaches the page again and can get a different answer.
    EXPECT_EQ(Ask(), ConflictResolution::DoNothing);
    page->answer = [](Platform::CWindowMessage& m) {
        m.request->Answer(CConflictRequest::Encode(ConflictResolution::UseNewest, 0));
    };
    EXPECT_EQ(Ask(), ConflictResolution::UseNewest);
    EXPECT_EQ(page->questions, 2);
}

TEST_F(ConflictResolverTest, TheTasksCancelEndsTheWaitForAPageThatNeverAnswers) {
    // Holds on to the request after Ask has returned, so that a late answer can be tried on it.
    Base::SmartPtr<Platform::CWindowRequest> pending;
    page->answer = [&](Platform::CWindowMessage& m) {
        pending = m.request;
        // Stored first, then signalled: the request is already kept when the waiting thread wakes.
        task->event->Set(); // the page's Cancel, while the question is open
    };
    EXPECT_EQ(Ask(), ConflictResolution::DoNothing);
    // Joining ends the answering thread before this one reads pending, which that thread wrote.
    page->Join();
    // The answer that comes after the cancel is dropped.
    ASSERT_FALSE(pending.IsNull());
    // The result 0 shows that the request no longer takes an answer once its wait has ended.
    EXPECT_EQ(pending->Answer(CConflictRequest::Encode(ConflictResolution::UseLeft, 1)), 0);
}

TEST(ConflictRequest, AskAndUnknownValuesAreNoAnswer) {
    EXPECT_EQ(CConflictRequest::AnswerOf(1), ConflictResolution::DoNothing);
    // 0x7f fits in the answer byte but lies above the last known answer, so the range check turns
    // it into DoNothing.
    EXPECT_EQ(CConflictRequest::AnswerOf(0x7f), ConflictResolution::DoNothing);
    // The repeat bit lies outside the answer byte, so it does not disturb the answer.
    EXPECT_EQ(CConflictRequest::AnswerOf(CConflictRequest::Encode(ConflictResolution::UseRight, 1)),
              ConflictResolution::UseRight);
    // DoNothing can be repeated as well: the flag is read independently of the answer.
    EXPECT_EQ(CConflictRequest::RepeatOf(CConflictRequest::Encode(ConflictResolution::DoNothing, 1)), 1);
}

// Pins the order of the dialog's actions, indexes 0 to 4, to their answers. Changing the order of
// one without the other would apply a different action from the one the user picked.
TEST(ConflictDialog, EachActionGivesItsAnswer) {
    const ConflictResolution expected[] = {ConflictResolution::DoNothing, ConflictResolution::MakeCopies,
                                           ConflictResolution::UseLeft, ConflictResolution::UseRight,
                                           ConflictResolution::UseNewest};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(CConflictDialog::AnswerForIndex(i), expected[i]) << i;
    // One below and one above the valid range, for example when nothing is chosen: both leave the
    // file alone.
    EXPECT_EQ(CConflictDialog::AnswerForIndex(-1), ConflictResolution::DoNothing);
    EXPECT_EQ(CConflictDialog::AnswerForIndex(5), ConflictResolution::DoNothing);
}

TEST(ConflictDialog, FilesShowSizeAndLocalTimeFoldersSayTheyAreFolders) {
    Holvane::Strings::Install();
    const char* oldTz = std::getenv("TZ");
    // An unset TZ is remembered as an empty string, and that is what gets set again at the end.
    const std::string savedTz = oldTz != nullptr ? oldTz : "";
    ::setenv("TZ", "EST5", 1);
    ::tzset();
    // 7 March 2026 02:05 UTC is the evening before on the US east coast
    // (as `TZ=EST5 date -d @1772849100 "+%-m/%-d/%Y %-I:%M %p"` prints), and the
    // dialog writes it as the file lists do, in the user's locale's format.
    const FILETIME written = ZelvioLib::CFileTime::FromUnix(1772849100, 0);
    // The same time is given for all three timestamps, so the test does not depend on which one
    // the dialog shows.
    Base::SmartPtr<ZelvioLib::CFileInfo> info = new ZelvioLib::CFileInfo(u"notes", 3000, written, written, written, 0x20);
    Base::SmartPtr<ZelvioLib::CFolderItem> file = new ZelvioLib::CFolderItem(info);
    const std::string shown = CConflictDialog::DateText(file.get()).ToUtf8();
    // Compared with the file list's own formatter, so the check holds in any locale.
    EXPECT_EQ(shown, CFileSystemListModel::DateText(written).toStdString());
    // 02:05 UTC less five hours is 21:05 on 6 March; a locale with a 12-hour clock writes 9:05
    // instead.
    EXPECT_TRUE(shown.find("21:05") != std::string::npos || shown.find("9:05") != std::string::npos) << shown;
    EXPECT_NE(shown.find('6'), std::string::npos) << shown;
    EXPECT_EQ(CConflictDialog::SizeText(file.get()), Platform::CUtil::FormatByteSize(3000));
    Base::SmartPtr<ZelvioLib::CLocalFileSystem> fsys = new ZelvioLib::CLocalFileSystem();
    Base::SmartPtr<ZelvioLib::CFolder> folder = new ZelvioLib::CFolder(u"/tmp", fsys.get());
    Base::SmartPtr<ZelvioLib::CFolderItem> folderItem = new ZelvioLib::CFolderItem(folder);
    // A folder gets fixed texts in place of a date and a size.
    EXPECT_EQ(CConflictDialog::DateText(folderItem.get()), u"--");
    EXPECT_EQ(CConflictDialog::SizeText(folderItem.get()), u"It is a folder");
    ::setenv("TZ", savedTz.c_str(), 1);
    ::tzset();
}

// The second argument of DateText is the item on the other side. Seconds appear only if both times
// fall in the same minute, where the two texts would otherwise be equal.
TEST(ConflictDialog, TimesInOneMinuteShowTheirSecondsOthersTheMinute) {
    const char* oldTz = std::getenv("TZ");
    const std::string savedTz = oldTz != nullptr ? oldTz : "";
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    // Makes items that differ in their time alone, with the same name, size and attributes.
    const auto item = [](std::int64_t seconds) {
        const FILETIME written = ZelvioLib::CFileTime::FromUnix(seconds, 0);
        Base::SmartPtr<ZelvioLib::CFileInfo> info = new ZelvioLib::CFileInfo(u"notes", 3000, written, written, written, 0x20);
        return Base::SmartPtr<ZelvioLib::CFolderItem>(new ZelvioLib::CFolderItem(info));
    };
    // 18:35:10 and 18:35:14 UTC (`date -u -d @1772822110`), 4 s apart in one minute.
    const auto early = item(1772822110), late = item(1772822114);
    // Asked in both directions, because the dialog needs a text for each side with the other as
    // its counterpart.
    const std::string earlyText = CConflictDialog::DateText(early.get(), late.get()).ToUtf8();
    const std::string lateText = CConflictDialog::DateText(late.get(), early.get()).ToUtf8();
    EXPECT_NE(earlyText, lateText);
    EXPECT_NE(earlyText.find("35:10"), std::string::npos) << earlyText;
    EXPECT_NE(lateText.find("35:14"), std::string::npos) << lateText;
    // 18:35:58 and 18:36:02 differ in their minutes already: shown as the lists show them.
    const auto before = item(1772822158), after = item(1772822162);
    EXPECT_EQ(CConflictDialog::DateText(before.get(), after.get()).ToUtf8(),
              CFileSystemListModel::DateText(ZelvioLib::CFileTime::FromUnix(1772822158, 0)).toStdString());
    EXPECT_EQ(CConflictDialog::DateText(after.get(), before.get()).ToUtf8(),
              CFileSystemListModel::DateText(ZelvioLib::CFileTime::FromUnix(1772822162, 0)).toStdString());
    ::setenv("TZ", savedTz.c_str(), 1);
    ::tzset();
}

// Covers the choice of message and warning for a result, first without a report and then with
// counts of conflicts and failures, and finally the texts of the count lines.
TEST(FinishedPage, OutcomesAndCountLines) {
    Holvane::Strings::Install();
    using ZelvioLib::SyncResult;
    // An id of 0 means that the outcome names no string for that part.
    EXPECT_EQ(CFinishedPage::OutcomeOf(SyncResult::Success).title, 0u);
    EXPECT_EQ(CFinishedPage::OutcomeOf(SyncResult::NotEnoughSpace).message, 0u);
    EXPECT_TRUE(CFinishedPage::OutcomeOf(SyncResult::SuccessWithFailures).warning);
    EXPECT_EQ(CFinishedPage::OutcomeOf(SyncResult::SuccessWithFailures).message, IDS_FINISHED_WITH_ERRORS);
    EXPECT_EQ(CFinishedPage::OutcomeOf(SyncResult::ConnectionLost).title, IDS_CONNECTION_LOST_TITLE);
    EXPECT_EQ(CFinishedPage::OutcomeOf(SyncResult::Canceled).title, IDS_SYNC_FAILED_TITLE);
    // With no files the line ends after the count and has no size part.
    EXPECT_EQ(CFinishedPage::CountLine(IDS_FILES_SENT, 0, 0).ToUtf8(), "Files Sent:\t 0 ");

    // Conflicts left as they were: never the page's "successfully synchronized".
    struct Case {
        SyncResult result;
        std::uint32_t conflictsLeft, failures;
        UINT message;
    };
    // The rows fix which message wins. A lost connection outranks conflicts left, and so do
    // failures (1 and 1 gives the errors text). One conflict left is enough to change the message
    // even of a plain Success.
    const Case cases[] = {
        {SyncResult::SuccessWithFailures, 2, 0, IDS_FINISHED_CONFLICTS_LEFT},
        {SyncResult::Success, 1, 0, IDS_FINISHED_CONFLICTS_LEFT},
        {SyncResult::SuccessWithFailures, 1, 1, IDS_FINISHED_WITH_ERRORS},
        {SyncResult::SuccessWithFailures, 0, 1, IDS_FINISHED_WITH_ERRORS},
        {SyncResult::Success, 0, 0, 0},
        {SyncResult::ConnectionLost, 1, 0, IDS_CONNECTION_LOST_MESSAGE},
    };
    for (const Case& c : cases) {
        // A new report for each row, so no count carries over from the row before.
        auto report = Base::MakeSmart<ZelvioLib::CSyncReport>();
        report->ConflictsLeft = c.conflictsLeft;
        report->ReceiveFailures = c.failures;
        const CFinishedPage::Outcome outcome = CFinishedPage::OutcomeOf(c.result, report.get());
        EXPECT_EQ(outcome.message, c.message) << static_cast<int>(c.result) << " " << c.conflictsLeft;
        // Derived from the expected message: the two "finished, but" texts are warnings, and the
        // lost connection and the clean success are not.
        EXPECT_EQ(outcome.warning, c.message == IDS_FINISHED_CONFLICTS_LEFT || c.message == IDS_FINISHED_WITH_ERRORS);
    }
    // Checks the wording itself, since an id alone would not show that the text avoids claiming
    // success.
    const std::string left = Platform::CUtil::LoadString(IDS_FINISHED_CONFLICTS_LEFT).ToUtf8();
    EXPECT_EQ(left.find("successfully"), std::string::npos) << left;
    EXPECT_NE(left.find("left as they were"), std::string::npos) << left;
    // The size part brings its own leading space after the line's.
    const Base::String three =
        Base::String::Format(u"Files Received:\t 3  (%s)", Platform::CUtil::FormatByteSize(5000));
    // The expected line is built with the shared size formatter, so the test fixes the layout
    // around the size and not how 5000 bytes are written.
    EXPECT_EQ(CFinishedPage::CountLine(IDS_FILES_RECEIVED, 3, 5000).ToUtf8(), three.ToUtf8());
}

} // namespace
