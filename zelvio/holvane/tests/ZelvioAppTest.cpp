// The start-up of Holvane without a display: which run the command line selects, the
// single copy, the administrator check and the log's size rule.
#include "OffscreenApp.h"
#include "holvane/HolvaneStrings.h"
#include "holvane/InstanceActivation.h"
#include "holvane/SyncOptionsDlg.h"
#include "holvane/UpdateCheck.h"
#include "holvane/ZelvioApp.h"
#include "platform/InstanceLock.h"
#include "platform/PlatformSource.h"
#include "uilib/ControlName.h"
#include "uilib/WindowHandles.h"
#include "zelvio/UiState.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Records the messages instead of showing them; the main dialog never opens.
class RecordingApp : public CZelvioApp {
public:
    using CZelvioApp::CZelvioApp;
    // Records the prompt's ID alone, so the tests compare message IDs and do not depend on the
    // wording. The answer 1 comes back at once, so a run that reports something goes on to its end
    // without a click.
    int DoMessageBox(const char16_t*, UINT, UINT promptId) override {
        messages.push_back(promptId);
        return 1;
    }
    std::vector<UINT> messages;
    int dialogRuns = 0;
    int updateRuns = 0;

protected:
    // Counting in place of opening lets Run return at once, and the two counters then tell which
    // branch it took.
    void RunMainDialog() override { ++dialogRuns; }
    void RunUpdateCheck() override { ++updateRuns; }
};

// The tests rely on getting the same object at each call: they read the counters and messages
// after Run through a new call of App().
RecordingApp& App() { return OffscreenApp<RecordingApp>(); }

class NotAdministrator : public Platform::CPlatformSource {
public:
    // A uid other than 0 rules out root, so this user could pass the check only by a group.
    DWORD GetEffectiveUid() override { return 1000; }
    std::vector<Base::String> GetGroupNames() override { return {u"users", u"audio"}; }
};

class ZelvioAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process ID keeps test programs that run at the same time apart. Tests in one process
        // share the path, so TearDown has to remove it.
        dir = fs::temp_directory_path() / ("holvane-app-" + std::to_string(::getpid()));
        fs::create_directories(dir / "run");
        // The XDG rules want the runtime directory open to its owner alone, while
        // create_directories leaves the mode to the umask.
        fs::permissions(dir / "run", fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        // The application outlives a single test, so what the previous one recorded must go first.
        App().messages.clear();
        App().dialogRuns = App().updateRuns = 0;
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion, so a source installed by one test does not
        // stay for the next.
        Platform::CPlatformSource::SetDefault(nullptr);
        fs::remove_all(dir);
    }
    fs::path dir;
};

} // namespace

TEST_F(ZelvioAppTest, OnlyTheExactWordUpdateSelectsTheUpdateRun) {
    const struct {
        std::vector<std::string> args;
        bool update;
    } cases[] = {{{"holvane", "/update"}, true},   {{"holvane", "/UPDATE"}, false},
                 {{"holvane", "/update x"}, false}, {{"holvane", "/update", "x"}, false},
                 {{"holvane", "/update "}, false},  {{"holvane"}, false},
                 {{"holvane", " /update"}, false}};
    // The list must hold exactly two entries and the second must match without trimming or case
    // folding. "/update x" as one argument fails by its text, "/update" followed by "x" fails by
    // the count.
    for (const auto& c : cases)
        EXPECT_EQ(CZelvioApp::IsUpdateRun(c.args), c.update) << (c.args.size() > 1 ? c.args[1] : "(none)");
    EXPECT_EQ(App().Run({"holvane", "/update"}), 0);
    EXPECT_EQ(App().updateRuns, 1);
    EXPECT_EQ(App().dialogRuns, 0);
    EXPECT_EQ(App().Run({"holvane", "/UPDATE"}), 0);
    // The counters are not reset between the two runs, so the 1 comes from the second. An argument
    // that is not recognised is no error: it leads to the main dialog.
    EXPECT_EQ(App().dialogRuns, 1);
}

TEST_F(ZelvioAppTest, TheUpdatersAnswerIsToldAsWhatHappened) {
    const struct {
        int answer;
        UINT message;
    } cases[] = {{0, Holvane::Strings::IDS_UPDATE_SERVER_ERROR},  {2, Holvane::Strings::IDS_UPDATE_SERVER_ERROR},
                 {1, Holvane::Strings::IDS_UPDATER_START_FAILED}, {6, Holvane::Strings::IDS_NO_UPDATES},
                 // Another Updater holds the lock; the Updater takes no such command line.
                 {9, Holvane::Strings::IDS_UPDATER_BUSY},         {10, Holvane::Strings::IDS_UPDATER_START_FAILED}};
    for (const auto& c : cases) {
        App().messages.clear();
        CUpdateCheck::Report(c.answer);
        // Comparing the whole list also proves that an answer gives exactly one message, which is
        // why it is cleared in each round.
        EXPECT_EQ(App().messages, std::vector<UINT>{c.message}) << c.answer;
    }
}

TEST_F(ZelvioAppTest, ASecondCopyBringsTheFirstToTheFrontAndEnds) {
    // Holding the lock here plays the running copy. It must be taken before Run, or Run would go
    // on as the first copy.
    Platform::CInstanceLock first(CZelvioApp::InstanceLockName);
    ASSERT_TRUE(first.IsHeld());
    // The listener is tied to the path of the lock, the one thing both copies have in common.
    CInstanceActivation listening(QString::fromStdString(first.Path()));
    int activations = 0;
    listening.onActivate = [&] { ++activations; };
    ASSERT_TRUE(listening.Listen());
    EXPECT_EQ(App().Run({"holvane"}), 0);
    EXPECT_TRUE(App().messages.empty());
    EXPECT_EQ(App().dialogRuns, 0);
    // The request arrives through the event loop, which nobody else runs here. The loop pumps it
    // at most 100 times with 10 ms between, about one second, and stops at the first activation.
    for (int i = 0; i < 100 && activations == 0; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(activations, 1);
    // Without a running copy nobody answers, and nothing waits for long.
    CInstanceActivation nobody(QString::fromStdString((dir / "run" / "none.lock").string()));
    EXPECT_FALSE(nobody.Request(200));
}

TEST_F(ZelvioAppTest, TheMainWindowComesBackFromTheTaskBar) {
    CUiState ui;
    CUiState::Set(&ui);
    QWidget window;
    // BringMainWindowToFront takes no argument: it finds the window through the current CUiState,
    // so the handle must be stored there first.
    ui.get_Windows().set_MainWindow(UILib::CWindowHandles::Register(&window));
    window.show();
    window.showMinimized();
    // Without this the checks below could pass on a window that had not been minimised at all.
    ASSERT_TRUE(window.isMinimized());
    CZelvioApp::BringMainWindowToFront();
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
    // The state is a local object, so the global pointer to it must be gone before the scope ends.
    CUiState::Set(nullptr);
}

TEST_F(ZelvioAppTest, AUserOutsideTheAdministratorGroupsIsToldAndTheProgramEnds) {
    Platform::CPlatformSource::SetDefault(new NotAdministrator());
    EXPECT_EQ(App().Run({"holvane"}), 0);
    EXPECT_EQ(App().messages, std::vector<UINT>{Holvane::Strings::IDS_NOT_ADMIN});
    EXPECT_EQ(App().dialogRuns, 0);
    // SetUp names the data directory but does not create it, so anything found here would come
    // from Run.
    EXPECT_FALSE(fs::exists(dir / "data" / "Vantrel" / "Logs")) << "no log before the checks pass";
}

TEST_F(ZelvioAppTest, TheLogIsAppendedUpToTenMebibytesAndRecreatedAbove) {
    // The two sizes lie on either side of the limit: a log of exactly MaxLogSize is still kept,
    // one byte more starts a new one.
    for (const auto size : {CZelvioApp::MaxLogSize, CZelvioApp::MaxLogSize + 1}) {
        const fs::path path = dir / "holvane.log";
        { std::ofstream(path, std::ios::trunc) << std::string(static_cast<std::size_t>(size), 'x'); }
        Base::CLog log;
        ASSERT_TRUE(CZelvioApp::OpenLog(log, Base::String::FromUtf8(path.string())));
        log.Close();
        const auto after = static_cast<long long>(fs::file_size(path));
        // The test writes nothing to the log itself, so the growth comes from opening and closing
        // it. The same few lines are why a recreated log is held to less than 1024 bytes and not
        // to zero.
        if (size == CZelvioApp::MaxLogSize)
            EXPECT_GT(after, size) << "appended";
        else
            EXPECT_LT(after, 1024) << "recreated";
    }
}

// Return in a combo box of Sync Options is OK, as the user expects of the dialog.
TEST_F(ZelvioAppTest, SyncOptionsTakesReturnAsOk) {
    CSyncOptionsDlg dialog;
    dialog.Direction = 3;
    dialog.show();
    auto* direction = dialog.findChild<QComboBox*>(UILib::ControlName(CSyncOptionsDlg::DirectionId));
    ASSERT_NE(direction, nullptr);
    direction->setCurrentIndex(direction->count() - 1);
    direction->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers the key directly and returns when it is handled, so the result can be
    // read on the next line without an event loop.
    QApplication::sendEvent(direction, &press);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    // Direction takes the data stored with the entry, not its position in the list.
    EXPECT_EQ(dialog.Direction, direction->itemData(direction->count() - 1).toInt());
}
