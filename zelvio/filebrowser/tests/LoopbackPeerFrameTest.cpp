// The file browser window as the Tools page opens it: this PC's files and, through
// the sync engine's remote file system, the files of a peer sync engine joined by the
// in-process channel double. Headless.
#include "EngineFixture.h"
#include "filebrowser/CDragDropFrame.h"
#include "filebrowser/CDragDropSlots.h"
#include "filebrowser/CFileNameValidator.h"
#include "filebrowser/CFileSystemListView.h"
#include "filebrowser/CFileSystemTreeCtrl.h"
#include "filebrowser/CNavigationView.h"
#include "filebrowser/CTransferProgressDlg.h"
#include "filebrowser/FileBrowserCommands.h"
#include "platform/WindowMessages.h"
#include "uilib/MessageBox.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/WindowHandles.h"
#include "zelvio/UiState.h"
#include "zelviolib/model/CExceptionlessFileSystem.h"
#include "zelviolib/sync/CFileOperationTask.h"
#include "zelviolib/local/CLocalSystem.h"
#include "zelviolib/remote/CRemoteFileSystemWire.h"
#include "zelviolib/remote/CRemoteSystem.h"

#include <QApplication>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <sys/stat.h>

namespace FileBrowserTests {
namespace {

namespace fs = std::filesystem;
using ZelvioLibTests::LoopbackChannel;

// A procedure of the peer made of a function.
class PeerProcedure : public Transports::CChannelCallback {
public:
    explicit PeerProcedure(std::function<void(Transports::CCallbackParams&)> body) : body_(std::move(body)) {}
    void Invoke(Transports::CCallbackParams& params) override { body_(params); }

private:
    std::function<void(Transports::CCallbackParams&)> body_;
};

// The channel double, with one-way calls (sent without a wait) delivered too.
class OneWayLoopback : public LoopbackChannel {
public:
    int SendRPC(const char16_t* name, Transports::CCallbackParams& params, DWORD timeoutMs) override {
        return LoopbackChannel::SendRPC(name, params, timeoutMs == 0 ? 1 : timeoutMs);
    }
};

Base::String PathOf(const fs::path& path) { return Base::String::FromUtf8(path.string()); }

class LoopbackPeerFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZelvioLibTests::EngineLogPath();
        // The test's home holds both panes' folders: the panes show the user's own
        // folders wherever the home lies (the build tree may be under /tmp).
        fs::create_directories(QUOLVEX_BINARY_DIR "/Testing");
        std::string pattern = QUOLVEX_BINARY_DIR "/Testing/filebrowser-peer-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        for (const char* dir : {".config", ".local/share", "here/Sub", "there/Sub"})
            fs::create_directories(root / dir);
        environment.Set("HOME", root.string());
        environment.Set("XDG_CONFIG_HOME", (root / ".config").string());
        environment.Set("XDG_DATA_HOME", (root / ".local/share").string());
        environment.Set("VANTREL_HKCU_DIR", (root / "hkcu").string());
        environment.Set("VANTREL_HKLM_DIR", (root / "hklm").string());
        for (const char* file : {"here/a.txt", "here/.dot", "there/b.txt", "there/c.txt", "there/.dot"})
            std::ofstream(root / file) << file;

        // This PC's UI state with its engine on one end, the peer's engine on the other.
        LoopbackChannel::Join(*channel, *peerChannel);
        ui = std::make_unique<CUiState>();
        ASSERT_NE(ui->Initialize(), 0);
        int initialized = 0;
        ui->get_SyncEngine()->get_InitTask()->WaitForResult(&initialized);
        ASSERT_EQ(initialized, 1);
        CUiState::Set(ui.get());
        ui->RegisterApplicationCalls(*channel);
        ASSERT_EQ(ui->get_SyncEngine()->UseTransport(channel, 1), 1);
        peer->get_InitTask()->Start(nullptr);
        peer->get_InitTask()->WaitForResult(&initialized);
        ASSERT_EQ(initialized, 1);
        ASSERT_EQ(peer->UseTransport(peerChannel, 1), 1);
        peerChannel->RegisterRPC(u"UI_RemoteCancel", new PeerProcedure([this](Transports::CCallbackParams&) {
                                     ++peerCancels;
                                 }));
        peerChannel->RegisterRPC(u"UI_TransferInProgress",
                                 new PeerProcedure([this](Transports::CCallbackParams& params) {
                                     peerIdle.push_back(params.inputBuffer->get_Data()[0]);
                                     const unsigned char changed[4] = {1, 0, 0, 0};
                                     params.outputBuffer = new Base::ByteArray(changed, 4);
                                 }));

        // As the Tools page makes it.
        Base::SmartPtr<ZelvioLib::IFileSystem> here = ui->get_SyncEngine()->get_LocalSystem()->get_FileSystem();
        remoteFileSystem = ui->get_SyncEngine()->get_RemoteSystem()->get_FileSystem();
        Base::SmartPtr<ZelvioLib::IFileSystem> there(new ZelvioLib::CExceptionlessFileSystem(remoteFileSystem.get()));
        frame = std::make_unique<CDragDropFrame>(here, there, 0, 0, Base::String::Null());
        frame->showMessage = [this](const Base::String& text, UINT) {
            messages.push_back(text.ToUtf8());
            return answer;
        };
        frame->quitApplication = [this] { ++quits; };
        ASSERT_TRUE(frame->Create());
        frame->resize(900, 600);
        frame->show();
        ui->set_FileBrowserFrame(frame.get());
        ui->get_Windows().set_MainWindow(UILib::CWindowHandles::HandleOf(frame.get()));
        Show(0, "here");
        Show(1, "there");
    }

    void TearDown() override {
        frame.reset();
        if (ui) {
            ui->get_Windows().set_MainWindow(0);
            ui->Shutdown();
        }
        CUiState::Set(nullptr);
        ui.reset();
        peer->Uninitialize();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Enough to keep a copy busy when the link goes: a test cuts the link once the first
    // files have arrived, however fast or slow the machine is.
    void MakeBigFolder() {
        fs::create_directories(root / "here/Big");
        for (int i = 0; i < 1000; ++i)
            std::ofstream(root / ("here/Big/f" + std::to_string(i))) << std::string(32 * 1024, 'z');
    }
    // The link goes: every call either way fails from now on.
    void CutLink() {
        channel->connected = 0;
        peerChannel->connected = 0;
    }

    void Show(int row, const char* folder) { frame->NavigationView(row)->TreeCtrl().SelectPath(PathOf(root / folder)); }
    CFileSystemListCtrl& List(int row) { return frame->ListView(row)->ListCtrl(); }
    bool Lists(int row, const char16_t* name) { return List(row).Model().FindRow(name) >= 0; }
    void Select(int row, std::initializer_list<const char16_t*> names) {
        bool first = true;
        for (const char16_t* name : names) {
            List(row).SelectRow(List(row).Model().FindRow(name), !first);
            first = false;
        }
    }
    // Drags the selection of one row's list and drops it onto the other list's folder.
    void DragAndDrop(int from, int to) {
        const std::string token = CDragDropSlots::StartDrag(frame->ListView(from)->GetSelectedGroup());
        ASSERT_FALSE(token.empty());
        QMimeData data;
        data.setData(QString::fromLatin1(CDragDropSlots::MimeType), QByteArray::fromStdString(token));
        const QPoint empty(List(to).CurrentView()->viewport()->width() - 5,
                           List(to).CurrentView()->viewport()->height() - 5);
        EXPECT_NE(List(to).DropTarget().OnDragOver(&data, empty), DROPEFFECT_NONE);
        EXPECT_TRUE(List(to).DropTarget().OnDrop(&data, empty));
        CDragDropSlots::EndDrag(token);
    }

    fs::path root;
    ZelvioLibTests::ScopedEnvironment environment;
    Base::SmartPtr<LoopbackChannel> channel = new OneWayLoopback();
    Base::SmartPtr<LoopbackChannel> peerChannel = new LoopbackChannel();
    Base::SmartPtr<ZelvioLib::CSyncEngine> peer = Base::MakeSmart<ZelvioLib::CSyncEngine>();
    std::unique_ptr<CUiState> ui;
    Base::SmartPtr<ZelvioLib::IFileSystem> remoteFileSystem;
    std::unique_ptr<CDragDropFrame> frame;
    std::vector<std::string> messages;
    int answer = UILib::IDYES;
    int quits = 0;
    std::atomic<int> peerCancels{0};
    std::vector<int> peerIdle;
};

TEST_F(LoopbackPeerFrameTest, DeleteOnThePeerAsksAboutOneItemOrTheItemsSelected) {
    Select(1, {u"b.txt", u"c.txt", u"Sub"});
    answer = UILib::IDNO;
    frame->ListView(1)->OnCommand(FileBrowserCommands::ID_DELETE);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Are you sure you want to move the 3 items selected to the Trash on the other computer?");
    EXPECT_TRUE(fs::exists(root / "there/b.txt"));

    Select(1, {u"b.txt"});
    answer = UILib::IDYES;
    frame->ListView(1)->OnCommand(FileBrowserCommands::ID_DELETE);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "Are you sure you want to move '" + (root / "there/b.txt").string() +
                               "' to the Trash on the other computer?");
    EXPECT_FALSE(fs::exists(root / "there/b.txt"));
    EXPECT_FALSE(Lists(1, u"b.txt"));
    EXPECT_TRUE(Lists(1, u"c.txt"));
}

TEST_F(LoopbackPeerFrameTest, ACopyRefreshesTheReceivingPaneAndAMoveBoth) {
    // Made behind the panes' backs: a refreshed pane shows them, another does not.
    std::ofstream(root / "here/new-here.txt") << "x";
    std::ofstream(root / "there/new-there.txt") << "y";
    Select(0, {u"a.txt"});
    DragAndDrop(0, 1);
    EXPECT_TRUE(messages.empty());
    std::ifstream copied(root / "there/a.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "here/a.txt");
    EXPECT_TRUE(Lists(1, u"a.txt"));
    EXPECT_TRUE(Lists(1, u"new-there.txt"));
    EXPECT_FALSE(Lists(0, u"new-here.txt"));

    // Within the peer: a move, and both rows are refreshed.
    Select(1, {u"c.txt"});
    const std::string token = CDragDropSlots::StartDrag(frame->ListView(1)->GetSelectedGroup());
    QMimeData data;
    data.setData(QString::fromLatin1(CDragDropSlots::MimeType), QByteArray::fromStdString(token));
    CFileSystemTreeCtrl& tree = frame->NavigationView(1)->TreeCtrl();
    const QPoint sub = tree.visualRect(tree.FindItemByPath(PathOf(root / "there/Sub"))).center();
    EXPECT_EQ(frame->NavigationView(1)->DropTarget().OnDragOver(&data, sub), DROPEFFECT_MOVE);
    EXPECT_TRUE(frame->NavigationView(1)->DropTarget().OnDrop(&data, sub));
    CDragDropSlots::EndDrag(token);
    EXPECT_TRUE(fs::exists(root / "there/Sub/c.txt"));
    EXPECT_FALSE(fs::exists(root / "there/c.txt"));
    EXPECT_FALSE(Lists(1, u"c.txt"));
    EXPECT_TRUE(Lists(0, u"new-here.txt"));
}

TEST_F(LoopbackPeerFrameTest, ShowHiddenFilesChangesBothRows) {
    EXPECT_FALSE(Lists(0, u".dot"));
    EXPECT_FALSE(Lists(1, u".dot"));
    frame->OnCommand(CDragDropFrame::ID_SHOW_HIDDEN_FILES);
    EXPECT_TRUE(frame->Action(CDragDropFrame::ID_SHOW_HIDDEN_FILES)->isChecked());
    EXPECT_TRUE(Lists(0, u".dot"));
    EXPECT_TRUE(Lists(1, u".dot"));
    frame->OnCommand(CDragDropFrame::ID_SHOW_HIDDEN_FILES);
    EXPECT_FALSE(Lists(0, u".dot"));
    EXPECT_FALSE(Lists(1, u".dot"));
}

// A lost link ends the copy without a question about the gone peer: the status bar
// tells of the loss before its message, and that message is the only box shown. The
// PCs are joined over the network here: the message says what to check for that link,
// and the other PC's pane is empty behind it.
TEST_F(LoopbackPeerFrameTest, ALostLinkDuringACopyIsShownAndNothingHangs) {
    channel->linkKind = Transports::CCommunicationChannel::LinkKind::Network;
    MakeBigFolder();
    Show(0, "here");
    Select(0, {u"Big"});
    bool runningWhenCut = false;
    const HWND hwnd = UILib::CWindowHandles::HandleOf(frame.get());
    QTimer cutter;
    QObject::connect(&cutter, &QTimer::timeout, [&] {
        std::error_code error;
        if (std::distance(fs::directory_iterator(root / "there/Big", error), fs::directory_iterator()) < 3)
            return;
        cutter.stop();
        runningWhenCut = ui->get_SyncEngine()->get_FileOperationTask()->IsRunning() != 0;
        CutLink();
        // As the transport status callback tells the main window.
        Platform::PostMessage(hwnd, CDragDropFrame::WM_USER_CONNECTION_LOST, 0, 0);
    });
    cutter.start(2);
    // Every other box that opens (an error prompt of the transfer) is noted and closed.
    std::vector<std::string> otherBoxes;
    QTimer boxWatch;
    QObject::connect(&boxWatch, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = dynamic_cast<UILib::CMessageBox*>(widget);
                box != nullptr && box->isVisible() && box->objectName() != QLatin1String("lost")) {
                otherBoxes.push_back(box->TextLabel()->text().toStdString());
                box->done(UILib::IDCANCEL);
            }
    });
    boxWatch.start(5);
    std::string statusAtMessage;
    int peerRowsAtMessage = -1, peerNodesAtMessage = -1;
    frame->showMessage = [&](const Base::String& text, UINT type) {
        statusAtMessage = frame->findChild<QLabel*>(QStringLiteral("connection"))->text().toStdString();
        peerRowsAtMessage = frame->ListView(1)->ListCtrl().GetItemCount();
        peerNodesAtMessage = frame->NavigationView(1)->TreeCtrl().Model().rowCount();
        messages.push_back(text.ToUtf8());
        // The box itself, modal as the user meets it, read for half a second; its
        // picture goes to the screenshots.
        UILib::CMessageBox box(frame.get(), text.c_str(), nullptr, type, 0);
        box.setObjectName(QStringLiteral("lost"));
        QTimer::singleShot(500, &box, [&box] {
            fs::create_directories(QUOLVEX_BINARY_DIR "/Testing/screenshots");
            box.grab().save(QStringLiteral(QUOLVEX_BINARY_DIR "/Testing/screenshots/connection-lost.png"));
            box.done(UILib::IDOK);
        });
        box.DoModal();
        return answer;
    };
    const auto start = std::chrono::steady_clock::now();
    DragAndDrop(0, 1);
    cutter.stop();
    boxWatch.stop();
    EXPECT_TRUE(otherBoxes.empty()) << otherBoxes.front();
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(statusAtMessage, "Connection lost");
    // Nothing waited out a call's time-out (the first hang would); a busy machine is
    // slower, but never that slow.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(ZelvioLib::CRemoteFileSystemWire::CallTimeoutMs));
    EXPECT_TRUE(runningWhenCut);
    ASSERT_FALSE(messages.empty());
    // It tells, after the system's words on the loss, that the copy it cut was not
    // finished.
    EXPECT_EQ(messages[0], "The connection with the other computer was lost.\n\nYou need to start Quolvex again to "
                           "copy files between your computers.\n\nCheck that both computers are still connected to "
                           "the network.\n\nThe copy was not finished. Items not copied completely: 1 of 1.");
    EXPECT_EQ(peerRowsAtMessage, 0);
    EXPECT_EQ(peerNodesAtMessage, 0);
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(ui->get_SyncEngine()->get_FileOperationTask()->IsRunning());
    EXPECT_FALSE(frame->isVisible());
    // What did arrive under a real name arrived whole (a staged copy the peer had not
    // finished keeps the program's own temporary name).
    for (const auto& entry : fs::recursive_directory_iterator(root / "there/Big")) {
        if (entry.is_regular_file() && CFileNameValidator::IsShownEntry(PathOf(entry.path().filename()))) {
            EXPECT_EQ(entry.file_size(), 32u * 1024) << entry.path();
        }
    }
}

// The link goes while files are on their way, and the copy ends on its failed calls
// before the loss is announced: the message of the loss that follows still tells that
// the copy was not finished, and how many of the items chosen (a file, then a folder)
// it left undone.
TEST_F(LoopbackPeerFrameTest, ACopyThatEndedAsTheLinkWentIsToldAsNotFinished) {
    MakeBigFolder();
    std::ofstream(root / "here/Big/last.txt") << "last";
    Show(0, "here");
    Select(0, {u"Big", u"a.txt"});
    QTimer cutter;
    QObject::connect(&cutter, &QTimer::timeout, [&] {
        std::error_code error;
        if (std::distance(fs::directory_iterator(root / "there/Big", error), fs::directory_iterator()) < 3)
            return;
        cutter.stop();
        CutLink();
    });
    cutter.start(2);
    // The copy's own error prompts about the failed calls are answered Cancel.
    QTimer boxWatch;
    QObject::connect(&boxWatch, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = dynamic_cast<UILib::CMessageBox*>(widget); box != nullptr && box->isVisible())
                box->done(UILib::IDCANCEL);
    });
    boxWatch.start(5);
    DragAndDrop(0, 1);
    cutter.stop();
    boxWatch.stop();
    EXPECT_FALSE(ui->get_SyncEngine()->get_FileOperationTask()->IsRunning());
    EXPECT_TRUE(messages.empty()) << messages.front();
    Platform::PostMessage(UILib::CWindowHandles::HandleOf(frame.get()), CDragDropFrame::WM_USER_CONNECTION_LOST, 0, 0);
    for (int i = 0; i < 200 && messages.empty(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("The connection with the other computer was lost.\n\n", 0), 0u) << messages[0];
    // The file went first and arrived; the folder was cut.
    EXPECT_NE(messages[0].find("\n\nThe copy was not finished. Items not copied completely: 1 of 2."),
              std::string::npos)
        << messages[0];
    EXPECT_TRUE(fs::exists(root / "there/a.txt"));
    EXPECT_FALSE(fs::exists(root / "there/Big/last.txt"));
}

// Cancel clicked in the middle of a large copy to the peer and from it: the data
// stops within a few MiB of the click (each section of the copy finishes at most the
// call it is in), and nothing is left in the destination. What is compared is the
// data the partial copy holds at the click and at its largest after it, not a time.
TEST_F(LoopbackPeerFrameTest, CancelInTheMiddleOfALargeCopyStopsTheData) {
    constexpr std::uint64_t kMiB = 1 << 20;
    const char* const folders[] = {"here", "there"};
    for (int from = 0; from < 2; ++from) {
        SCOPED_TRACE(std::string("from ") + folders[from]);
        const fs::path source = root / folders[from] / "big.bin";
        const fs::path destination = root / folders[1 - from];
        std::ofstream(source).close();
        fs::resize_file(source, 1024 * kMiB); // sparse: read at memory speed
        Show(from, folders[from]);
        Select(from, {u"big.bin"});
        // The bytes the temporary copy holds (its blocks: the sections write at eight
        // places, so its size says little).
        const auto held = [destination]() -> std::uint64_t {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(destination, error)) {
                struct stat info {};
                if (entry.path().filename().string().rfind(".quolvex-", 0) == 0 &&
                    ::stat(entry.path().c_str(), &info) == 0)
                    return static_cast<std::uint64_t>(info.st_blocks) * 512;
            }
            return 0;
        };
        std::atomic<bool> copying{true};
        std::atomic<std::uint64_t> largest{0};
        std::thread watcher([&] {
            while (copying) {
                largest = std::max<std::uint64_t>(largest, held());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        std::uint64_t atClick = 0;
        QTimer clicker;
        QObject::connect(&clicker, &QTimer::timeout, [&] {
            auto* dialog = dynamic_cast<CTransferProgressDlg*>(QApplication::activeModalWidget());
            if (dialog == nullptr || atClick != 0 || held() < 40 * kMiB)
                return;
            atClick = held();
            QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
        });
        clicker.start(2);
        DragAndDrop(from, 1 - from);
        clicker.stop();
        copying = false;
        watcher.join();
        EXPECT_NE(atClick, 0u) << "the copy ended before the click";
        EXPECT_LE(largest - std::min<std::uint64_t>(largest, atClick), 48 * kMiB) << "copied after the click";
        EXPECT_FALSE(fs::exists(destination / "big.bin"));
        EXPECT_EQ(held(), 0u) << "a temporary copy was left";
        EXPECT_EQ(fs::file_size(source), 1024 * kMiB);
        // The end says what the copy left.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], "The copy was canceled, with 1 file (1.00 GiB) not copied. The files copied before it "
                               "was canceled stay where they were copied.");
        messages.clear();
        fs::remove(source);
    }
}

TEST_F(LoopbackPeerFrameTest, ClosingAsksAndYesCancelsThePeer) {
    answer = UILib::IDNO;
    EXPECT_FALSE(frame->close());
    EXPECT_EQ(peerCancels.load(), 0);
    EXPECT_EQ(quits, 0);
    answer = UILib::IDYES;
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(messages, std::vector<std::string>(2, "Are you sure you want to close Quolvex?"));
    EXPECT_EQ(peerCancels.load(), 1);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(ui->get_FileBrowserFrame(), nullptr);
}

TEST_F(LoopbackPeerFrameTest, ReturnToMainMenuTellsThePeerTheTransferIsOver) {
    QWidget wizard;
    frame->previousMainWindow = &wizard;
    frame->OnCommand(CDragDropFrame::ID_RETURN_TO_APP);
    EXPECT_TRUE(wizard.isVisible());
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(peerIdle, std::vector<int>{1});
    EXPECT_EQ(peerCancels.load(), 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(ui->get_Windows().get_MainWindow(), UILib::CWindowHandles::HandleOf(&wizard));
    EXPECT_EQ(ui->get_FileBrowserFrame(), nullptr);
}

} // namespace
} // namespace FileBrowserTests
