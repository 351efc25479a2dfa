// The Tools page and the remote-screen window without a display or a peer: the four
// tools, the drag-and-drop notice and its check box, and the window's way back.
#include "ExpectThrow.h"
#include "app/HolvaneStrings.h"
#include "app/RemoteFrameWnd.h"
#include "app/ToolsPage.h"
#include "uilib/ControlName.h"
#include "uilib/MessageBox.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/StyledApp.h"
#include "uilib/SvgButtonEx.h"
#include "uilib/Wizard.h"
#include "zelvio/UiState.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

// Builds the one application object of the process on first use and never deletes it. The platform
// variable has to be set before the constructor, which is when Qt picks its display plugin. Qt
// also keeps references to argc and argv, hence the statics.
UILib::CStyledApp& App() {
    static int argc = 1;
    static char name[] = "holvane";
    static char* argv[] = {name, nullptr};
    static UILib::CStyledApp* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        auto* made = new UILib::CStyledApp(argc, argv);
        Holvane::Strings::Install();
        return made;
    }();
    return *app;
}

// The using declarations make the page's protected handlers public, so that the tests can call
// them without clicking.
class TestToolsPage : public CToolsPage {
public:
    using CToolsPage::CToolsPage;
    using CToolsPage::OnFileBrowser;
    using CToolsPage::OnInitDialog;
    using CToolsPage::OnRemoteScreen;
};

// A client that only counts its closing.
class CountingClient : public RemoteDisplay::CRemoteClientBase {
public:
    int IsConnected() override { return 0; }
    Base::String GetChannelName() override { return u"none"; }
    Transports::ChannelStatistics GetChannelStatistics() override { return {}; }
    int StartPollingForChanges(Base::SmartPtr<RemoteDisplay::CDisplayUpdateCallback>) override { return 1; }
    // Returns the running count, so the first close gives 1 and a repeated one would show as 2.
    int Close() override { return ++closed; }
    int closed = 0;
};

class ToolsPageTest : public ::testing::Test {
protected:
    // Each process works in its own directory, named after its id, and the variables point there
    // before the UI state initializes, so the user's own settings are neither read nor changed.
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("holvane-tools-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "run");
        // The XDG rules ask for a runtime directory that its owner alone can access.
        std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ::setenv("VANTREL_HKCU_DIR", (dir / "hkcu").c_str(), 1);
        CUiState::Set(&ui);
        ASSERT_TRUE(ui.Initialize());
        page = new TestToolsPage(&wizard);
        wizard.AddPage(page);
        wizard.SetActivePage(0);
    }
    void TearDown() override {
        // The global pointer must be cleared here, because the state it points to is a member and
        // dies with the fixture.
        CUiState::Set(nullptr);
        std::filesystem::remove_all(dir);
    }

    // Answers the next message box: the check box as given, then the button.
    void AnswerNextBox(bool ticked, int answer) {
        // Has to be called before the action that opens the box. The box blocks its caller in an
        // event loop of its own, and the zero timer fires inside that loop.
        QTimer::singleShot(0, [this, ticked, answer] {
            auto* box = dynamic_cast<UILib::CMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            // Counts boxes really seen; a timer that finds no modal box returns above and leaves
            // the count alone.
            ++boxes;
            if (auto* check = box->findChild<QCheckBox*>())
                check->setChecked(ticked);
            for (const auto& button : *box->GetButtons())
                if (button->Id == answer)
                    button->Button->click();
        });
    }

    // Members are built in declaration order, so the application exists before the wizard, as Qt
    // requires for widgets.
    UILib::CStyledApp& app = App(); // before any widget
    std::filesystem::path dir;
    CUiState ui;
    UILib::CWizard wizard;
    TestToolsPage* page = nullptr;
    int boxes = 0;
};

} // namespace

TEST_F(ToolsPageTest, ShowsTheFourTools) {
    for (UINT id : {CToolsPage::SyncId, CToolsPage::MigrationId, CToolsPage::FileBrowserId, CToolsPage::RemoteScreenId})
        EXPECT_NE(page->findChild<UILib::CSvgButtonEx*>(UILib::ControlName(id)), nullptr) << id;
    // Without a peer no tool starts: the page stays and no window opens.
    page->OnRemoteScreen();
    EXPECT_EQ(page->GetRemoteFrame(), nullptr);
    EXPECT_EQ(wizard.GetActiveIndex(), 0);
}

TEST_F(ToolsPageTest, TheNoticeAsksUntilItsBoxIsUnticked) {
    ASSERT_EQ(ui.get_GeneralSettings()->WarnDragDrop, 1);
    // Cancel with the box ticked keeps the setting at 1, so the next call asks again. OK with it
    // unticked stores 0.
    AnswerNextBox(true, UILib::IDCANCEL);
    page->OnFileBrowser();
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(ui.get_GeneralSettings()->WarnDragDrop, 1);
    AnswerNextBox(false, UILib::IDOK);
    page->OnFileBrowser();
    EXPECT_EQ(boxes, 2);
    EXPECT_EQ(ui.get_GeneralSettings()->WarnDragDrop, 0);
    AnswerNextBox(false, UILib::IDOK);
    page->OnFileBrowser(); // no notice any more
    // No box ran an event loop this time, so the timer is still waiting. Running it here lets it
    // find nothing, and the count stays at 2.
    QApplication::processEvents();
    EXPECT_EQ(boxes, 2);
}

TEST_F(ToolsPageTest, BackToToolsReturnsToTheWindowItCameFrom) {
    EXPECT_TRUE(ThrowsA<Base::ArgumentNullException>([] { CRemoteFrameWnd frame(nullptr); }));
    // The test's own reference keeps the client alive after the frame is gone, so its count can
    // still be read.
    Base::SmartPtr<CountingClient> client(new CountingClient());
    QWidget parent;
    auto* frame = new CRemoteFrameWnd(client);
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Remote Connection"));
    EXPECT_EQ(frame->GetView()->scalingMode, 1);
    frame->show();
    frame->OnBackToTools(); // no window to return to: nothing happens
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(client->closed, 0);
    // The guarded pointer turns null when the frame is destroyed, which is how the last line sees
    // the deletion.
    QPointer<CRemoteFrameWnd> watch(frame);
    frame->set_ParentWindow(&parent);
    frame->OnBackToTools();
    EXPECT_EQ(client->closed, 1);
    EXPECT_TRUE(parent.isVisible());
    // No event loop is running in the test, so the deferred deletion has to be delivered by hand.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
}
