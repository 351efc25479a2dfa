// The Tools page and the remote-screen window without a display: the four tools, the
// drag-and-drop notice and its check box, the windows' way back, and the file browser
// over a peer engine in the same process.
#include "../OffscreenApp.h"
#include "ExpectThrow.h"
#include "LoopbackChannel.h"
#include "holvane/HolvaneStrings.h"
#include "holvane/ProgramIcon.h"
#include "holvane/RemoteFrameWnd.h"
#include "holvane/ToolsPage.h"
#include "base/MemoryStream.h"
#include "base/Primitive.h"
#include "filebrowser/CDragDropFrame.h"
#include "filebrowser/CFileSystemTreeCtrl.h"
#include "filebrowser/CNavigationView.h"
#include "transportsex/CallbackParams.h"
#include "transportsex/ChannelCallback.h"
#include "uilib/WindowHandles.h"
#include "uilib/ControlName.h"
#include "uilib/MessageBox.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/StyledApp.h"
#include "uilib/SvgButtonEx.h"
#include "uilib/Wizard.h"
#include "zelvio/UiState.h"
#include "zelviolib/sync/CInitAsyncTask.h"
#include "zelviolib/sync/CSyncEngine.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

UILib::CStyledApp& App() {
    return OffscreenApp<CRecordingApp>([] { Holvane::Strings::Install(); });
}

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
    int Close() override { return ++closed; }
    int closed = 0;
};

class ToolsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("holvane-tools-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "run");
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
        CUiState::Set(nullptr);
        std::filesystem::remove_all(dir);
    }

    // Answers the next message box: the check box as given, then the button.
    void AnswerNextBox(bool ticked, int answer) {
        QTimer::singleShot(0, [this, ticked, answer] {
            auto* box = dynamic_cast<UILib::CMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            ++boxes;
            if (auto* check = box->findChild<QCheckBox*>())
                check->setChecked(ticked);
            for (const auto& button : *box->GetButtons())
                if (button->Id == answer)
                    button->Button->click();
        });
    }

    UILib::CStyledApp& app = App(); // before any widget
    std::filesystem::path dir;
    CUiState ui;
    UILib::CWizard wizard;
    TestToolsPage* page = nullptr;
    int boxes = 0;
};

} // namespace

TEST_F(ToolsPageTest, ShowsTheFourTools) {
    page->show();
    // Each tool says what it does in a line of its own.
    for (UINT id : {CToolsPage::SyncId, CToolsPage::MigrationId, CToolsPage::FileBrowserId, CToolsPage::RemoteScreenId}) {
        auto* tool = page->findChild<UILib::CSvgButtonEx*>(UILib::ControlName(id));
        ASSERT_NE(tool, nullptr) << id;
        EXPECT_FALSE(tool->SubCaption.IsNullOrEmpty()) << id;
    }
    // Without a peer no tool starts: the page stays and no window opens.
    page->OnRemoteScreen();
    EXPECT_EQ(page->GetRemoteFrame(), nullptr);
    EXPECT_EQ(wizard.GetActiveIndex(), 0);
}

TEST_F(ToolsPageTest, TheNoticeAsksUntilItsBoxIsUnticked) {
    ASSERT_EQ(ui.get_GeneralSettings()->WarnDragDrop, 1);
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
    QApplication::processEvents();
    EXPECT_EQ(boxes, 2);
}

TEST_F(ToolsPageTest, BackToToolsReturnsToTheWindowItCameFrom) {
    EXPECT_TRUE(ThrowsA<Base::ArgumentNullException>([] { CRemoteFrameWnd frame(nullptr); }));
    Base::SmartPtr<CountingClient> client(new CountingClient());
    QWidget parent;
    auto* frame = new CRemoteFrameWnd(client);
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Remote Connection"));
    EXPECT_EQ(frame->GetView()->scalingMode, 1);
    // The program's own icon, and Help > Contents tells that there is no help.
    EXPECT_FALSE(frame->windowIcon().isNull());
    EXPECT_TRUE(frame->windowIcon().pixmap(32, 32).toImage() == ProgramIcon().pixmap(32, 32).toImage());
    QAction* contents = frame->findChild<QAction*>(UILib::ControlName(CRemoteFrameWnd::HelpContentsId));
    ASSERT_NE(contents, nullptr);
    QString told;
    QTimer::singleShot(0, [&] {
        if (auto* box = dynamic_cast<UILib::CMessageBox*>(QApplication::activeModalWidget())) {
            told = box->TextLabel()->text();
            box->done(UILib::IDOK);
        }
    });
    contents->trigger();
    EXPECT_EQ(told.toStdString(), "There is no help for Quolvex on this computer.");
    frame->show();
    frame->OnBackToTools(); // no window to return to: nothing happens
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(client->closed, 0);
    QPointer<CRemoteFrameWnd> watch(frame);
    frame->set_ParentWindow(&parent);
    frame->OnBackToTools();
    EXPECT_EQ(client->closed, 1);
    EXPECT_TRUE(parent.isVisible());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
}

namespace {

// The peer's side of "a tool starts here" (0) and "back at Tools" (1): the notices are
// recorded, and a start is agreed to while `agree` is set.
class TransferInProgressAnswer : public Transports::CChannelCallback {
public:
    void Invoke(Transports::CCallbackParams& params) override {
        Base::MemoryStream request(params.inputBuffer->get_Data(), params.inputBuffer->get_Length());
        std::int32_t idle = -1;
        Base::ReadPrimitive(&request, idle);
        seen.push_back(idle);
        Base::MemoryStream answer;
        Base::WritePrimitive(&answer, std::int32_t{idle != 0 || agree ? 1 : 0});
        params.outputBuffer = answer.ToArray();
    }
    std::vector<std::int32_t> seen;
    bool agree = true;
};

// The Tools page of a PC whose engine is joined to a peer engine, with the notice
// switched off and the wizard shown as the main window.
class ToolsWithPeerTest : public ToolsPageTest {
protected:
    void SetUp() override {
        ToolsPageTest::SetUp();
        if (HasFatalFailure())
            return;
        ZelvioLibTests::LoopbackChannel::Join(*channel, *peerChannel);
        int initialized = 0;
        ui.get_SyncEngine()->get_InitTask()->WaitForResult(&initialized);
        ASSERT_EQ(initialized, 1);
        ui.RegisterApplicationCalls(*channel);
        ASSERT_EQ(ui.get_SyncEngine()->UseTransport(channel, 1), 1);
        peer->get_InitTask()->Start(nullptr);
        peer->get_InitTask()->WaitForResult(&initialized);
        ASSERT_EQ(initialized, 1);
        ASSERT_EQ(peer->UseTransport(peerChannel, 1), 1);
        peerChannel->RegisterRPC(u"UI_TransferInProgress", answer);
        ui.get_GeneralSettings()->WarnDragDrop = 0;
        wizard.show();
        ui.get_Windows().set_MainWindow(UILib::CWindowHandles::Register(&wizard));
    }
    void TearDown() override {
        if (page != nullptr)
            delete page->GetFileBrowser();
        ui.Shutdown();
        peer->Uninitialize();
        ToolsPageTest::TearDown();
    }

    Base::SmartPtr<ZelvioLibTests::LoopbackChannel> channel = new ZelvioLibTests::LoopbackChannel();
    Base::SmartPtr<ZelvioLibTests::LoopbackChannel> peerChannel = new ZelvioLibTests::LoopbackChannel();
    Base::SmartPtr<ZelvioLib::CSyncEngine> peer = Base::MakeSmart<ZelvioLib::CSyncEngine>();
    Base::SmartPtr<TransferInProgressAnswer> answer = new TransferInProgressAnswer();
};

} // namespace

TEST_F(ToolsWithPeerTest, DragAndDropOpensTheFileBrowserAndReturnsToTools) {
    page->OnFileBrowser();
    CDragDropFrame* frame = page->GetFileBrowser();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(answer->seen, std::vector<std::int32_t>{0});
    EXPECT_TRUE(frame->isVisible());
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_EQ(ui.get_FileBrowserFrame(), frame);
    EXPECT_EQ(ui.get_Windows().get_MainWindow(), UILib::CWindowHandles::HandleOf(frame));
    EXPECT_EQ(frame->previousMainWindow, &wizard);
    EXPECT_TRUE(frame->PathsKeyName().IsNull()); // no last folders kept
    // Its File menu's About shows the program's About box.
    QString about;
    QTimer::singleShot(0, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            about = box->windowTitle();
            box->close();
        }
    });
    ASSERT_TRUE(frame->OnCommand(32789));
    EXPECT_EQ(about.toStdString(), "About Quolvex");
    // Both rows start at a first drive: this PC's, and the peer's through the channel.
    EXPECT_FALSE(frame->NavigationView(0)->TreeCtrl().GetSelectedPath().IsNullOrEmpty());
    EXPECT_FALSE(frame->NavigationView(1)->TreeCtrl().GetSelectedPath().IsNullOrEmpty());

    QPointer<CDragDropFrame> watch(frame);
    ASSERT_TRUE(frame->OnCommand(CDragDropFrame::ID_RETURN_TO_APP));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(page->GetFileBrowser(), nullptr);
    EXPECT_EQ(ui.get_FileBrowserFrame(), nullptr);
    EXPECT_TRUE(wizard.isVisible());
    EXPECT_EQ(ui.get_Windows().get_MainWindow(), UILib::CWindowHandles::HandleOf(&wizard));
    EXPECT_EQ(wizard.GetActiveIndex(), 0); // still the Tools page
    EXPECT_EQ(answer->seen, (std::vector<std::int32_t>{0, 1}));
}

TEST_F(ToolsWithPeerTest, NoWindowWhenThePeerDoesNotStepAside) {
    answer->agree = false;
    page->OnFileBrowser();
    EXPECT_EQ(page->GetFileBrowser(), nullptr);
    EXPECT_EQ(answer->seen, std::vector<std::int32_t>{0});
    EXPECT_TRUE(wizard.isVisible());
    EXPECT_EQ(ui.get_Windows().get_MainWindow(), UILib::CWindowHandles::HandleOf(&wizard));
}
