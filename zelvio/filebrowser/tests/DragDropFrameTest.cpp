// The two-row file browser window over two local folders standing for the two PCs:
// its operations, the delete question, options, command routing and closing; headless.
#include "ExpectThrow.h"
#include "FaultInjectingFileSystem.h"
#include "MemoryFileSystem.h"
#include "base/CLog.h"
#include "filebrowser/CDragDropFrame.h"
#include "filebrowser/CDragDropSlots.h"
#include "filebrowser/CFilePropertiesDlg.h"
#include "filebrowser/CFileSystemListView.h"
#include "filebrowser/CFileSystemTreeCtrl.h"
#include "filebrowser/CNavigationView.h"
#include "filebrowser/CTransferProgressDlg.h"
#include "filebrowser/CUserFileOperation.h"
#include "filebrowser/FileBrowserCommands.h"
#include "platform/LastError.h"
#include "platform/Registry.h"
#include "platform/Util.h"
#include "platform/WindowMessages.h"
#include "uilib/MessageBox.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/WindowHandles.h"
#include "zelvio/UiState.h"
#include "zelviolib/model/CExceptionlessFileSystem.h"
#include "zelviolib/local/CLocalFileSystem.h"

#include <QAction>
#include <QApplication>
#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QMimeData>
#include <QTimer>

#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <deque>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>
#include <utility>

namespace FileBrowserTests {
namespace {

namespace fs = std::filesystem;
using ZelvioLib::IFileSystem;

// Builds the two-row file browser window over a pair of file systems, drives it through
// operations, commands, menus, keys and drops, and checks files on disk, texts shown and the state
// of both rows. The first fixture gives the window two separate local file system objects over one
// temporary folder, with "here" for the upper row and "there" for the lower; a derived fixture
// puts failing writes and flushes under the second. Questions reach replaced handlers that record
// the text and return a prepared answer. Boxes, menus and dialogs that run an event loop of their
// own are answered from timers started beforehand.
Base::String PathOf(const fs::path& path) { return Base::String::FromUtf8(path.string()); }

// Both file systems read the same disk, yet they are two objects, and that is what makes a
// transfer between them a copy while one inside either is a move. Nothing but the root folder
// separates "here" from "there", so paths given to the window must lie under root.
class DragDropFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time apart. Within one process
        // the name repeats from test to test, so leftovers are removed before the tree is built.
        root = fs::temp_directory_path() / ("drag-drop-frame-" + std::to_string(getpid()));
        fs::remove_all(root);
        for (const char* dir : {"here/D/E", "there"})
            fs::create_directories(root / dir);
        // The sizes matter to later tests, which compare byte counts in notices: "alpha" and
        // "gamma" are 5 bytes each. The dot file is the third entry of "here", seen only while
        // hidden files are shown.
        std::ofstream(root / "here/a.txt") << "alpha";
        std::ofstream(root / "here/D/E/c.txt") << "gamma";
        std::ofstream(root / "here/.hidden") << "h";
        // Temporary folders lie inside a system folder.
        frame = std::make_unique<CDragDropFrame>(local, remote, 1, 0, Base::String::Null());
        // The window gets an engine whose init task is not started here. Tests reach the file
        // operation task of a transfer through this same engine.
        frame->syncEngine = engine;
        // Stands in for the window's message box. It reads the answer field at the time of the
        // call, so a test can change its mind between two questions without setting the handler
        // again.
        frame->showMessage = [this](const Base::String& text, UINT) {
            messages.push_back(text.ToUtf8());
            return answer;
        };
        // Counted instead of carried out, since quitting for real would end the event loops the
        // tests depend on.
        frame->quitApplication = [this] { ++quits; };
        ASSERT_TRUE(frame->Create());
        frame->resize(900, 600);
        frame->show();
    }
    void TearDown() override {
        // The window goes first, while the folders it shows are still there and the file systems
        // it was given are alive.
        frame.reset();
        fs::remove_all(root);
    }

    // Builds what a drop or a paste hands to the window. File, folder and destination names are
    // relative to root: "here/a.txt" becomes root/here/a.txt. A null destination leaves the
    // directory location unset, as a delete needs none. The type is not chosen here: the caller
    // either lets Validate derive it or sets it.
    Base::SmartPtr<CUserFileOperation> Operation(IFileSystem* from, const std::vector<std::string>& files,
                                                 const std::vector<std::string>& dirs, IFileSystem* to,
                                                 const char* destination) {
        auto fileList = Base::MakeSmart<Base::List<Base::String>>();
        auto dirList = Base::MakeSmart<Base::List<Base::String>>();
        for (const std::string& f : files)
            fileList->Add(PathOf(root / f));
        for (const std::string& d : dirs)
            dirList->Add(PathOf(root / d));
        auto operation = Base::MakeSmart<CUserFileOperation>();
        operation->set_FileGroup(Base::MakeSmart<CFileGroup>(fileList, dirList, from));
        if (destination != nullptr)
            operation->set_DirectoryLocation(Base::MakeSmart<CDirectoryLocation>(PathOf(root / destination), to));
        return operation;
    }
    // diff -r leaves with 0 only when both trees hold the same names and contents; a difference or
    // an absent path gives another status and so false. It compares two plain files just as well.
    // The paths stand in single quotes, which takes care of spaces but not of a quote within a
    // name.
    bool Same(const char* a, const char* b) const {
        const std::string command = "diff -r '" + (root / a).string() + "' '" + (root / b).string() + "' >/dev/null";
        return std::system(command.c_str()) == 0;
    }

    fs::path root;
    // The wrappers do not own the file systems they wrap.
    Base::SmartPtr<ZelvioLib::CLocalFileSystem> localFileSystem = Base::MakeSmart<ZelvioLib::CLocalFileSystem>();
    Base::SmartPtr<ZelvioLib::CLocalFileSystem> remoteFileSystem = Base::MakeSmart<ZelvioLib::CLocalFileSystem>();
    // Declared after the file system it wraps, because members are destroyed in reverse order and
    // the wrapper must not outlive what it merely points to.
    Base::SmartPtr<IFileSystem> local{new ZelvioLib::CExceptionlessFileSystem(localFileSystem.get())};
    Base::SmartPtr<IFileSystem> remote{new ZelvioLib::CExceptionlessFileSystem(remoteFileSystem.get())};
    Base::SmartPtr<ZelvioLib::CSyncEngine> engine = Base::MakeSmart<ZelvioLib::CSyncEngine>();
    // Last of the objects that depend on each other: it uses the file systems and the engine
    // above.
    std::unique_ptr<CDragDropFrame> frame;
    std::vector<std::string> messages;
    // Returned by the window's replaced message box. The transfer dialog's own boxes do not pass
    // through it.
    int answer = UILib::IDYES;
    int quits = 0;
};

// The constructor itself refuses, before Create could be called, and the text names the argument
// at fault.
TEST_F(DragDropFrameTest, NullFileSystemsAreRefused) {
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([&] { CDragDropFrame(nullptr, remote, 0, 0, Base::String::Null()); },
                                                    u"Argument LocalFS is NULL"));
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([&] { CDragDropFrame(local, nullptr, 0, 0, Base::String::Null()); },
                                                    u"Argument RemoteFS is NULL"));
}

TEST_F(DragDropFrameTest, ACopyReachesTheOtherPcAndAMoveAnswersTwo) {
    auto copy = Operation(local.get(), {"here/a.txt"}, {"here/D"}, remote.get(), "there");
    // Validate must succeed before the type is read, for it derives the type from the two ends.
    // Here they are different file system objects, which makes a copy.
    ASSERT_EQ(copy->Validate(), 1);
    EXPECT_EQ(copy->get_Type(), OperationCopy);
    EXPECT_EQ(frame->RunUserFileOperation(copy.get()), 0); // the receiving pane refreshes itself
    EXPECT_TRUE(Same("here/D", "there/D"));
    EXPECT_TRUE(Same("here/a.txt", "there/a.txt"));

    fs::create_directories(root / "there/Moved");
    // Source and destination are now the same file system object, so Validate makes this a move
    // although the call looks like the one above.
    auto move = Operation(remote.get(), {"there/a.txt"}, {}, remote.get(), "there/Moved");
    ASSERT_EQ(move->Validate(), 1);
    ASSERT_EQ(move->get_Type(), OperationMove);
    // The 2 sets a finished move apart from the 0 of a copy. A delete that was answered No gives 0
    // as well.
    EXPECT_EQ(frame->RunUserFileOperation(move.get()), 2);
    EXPECT_TRUE(fs::exists(root / "there/Moved/a.txt"));
    EXPECT_FALSE(fs::exists(root / "there/a.txt"));
    // A transfer that left nothing behind ends without a notice.
    EXPECT_TRUE(messages.empty());
}

// The other PC's files through a file system whose writes or flush fail as told; the
// transfer dialog's boxes are read and answered as `boxAnswer` says.
class DragDropFrameFaultTest : public DragDropFrameTest {
protected:
    void SetUp() override {
        // Both objects must exist before the base SetUp runs, because that is where the window is
        // built with whatever the remote field holds. Calls then go from the window's wrapper to
        // the faulty layer and on to the real local file system.
        faulty = Base::MakeSmart<ZelvioLibTests::FaultInjectingFileSystem>(remoteFileSystem.get());
        // As the window wraps the other PC's file system.
        remote = new ZelvioLib::CExceptionlessFileSystem(faulty.get());
        DragDropFrameTest::SetUp();
        // A transfer runs its dialog inside RunUserFileOperation, so the test body is blocked
        // while a box is open. This timer is served by the nested event loop and is the one place
        // from which the box can be read and closed.
        QObject::connect(&boxWatch, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* box = dynamic_cast<UILib::CMessageBox*>(widget); box != nullptr && box->isVisible()) {
                    boxes.push_back(box->TextLabel()->text().toStdString());
                    // The exchange empties the field before the call, so the action runs for the
                    // first box alone, even if events handled during it bring the timer round
                    // again.
                    if (atFirstBox)
                        std::exchange(atFirstBox, nullptr)();
                    // A local of this name hides the fixture's field: answers to boxes come from
                    // the queue first and then from boxAnswer, never from the value used for the
                    // window's messages. With {Yes, No} queued, a third box gets boxAnswer.
                    int answer = boxAnswer;
                    if (!boxAnswers.empty()) {
                        answer = boxAnswers.front();
                        boxAnswers.pop_front();
                    }
                    // Closes the box with that result, which its waiting caller receives. The text
                    // has to be taken before this.
                    box->done(answer);
                }
        });
        boxWatch.start(5);
    }
    void TearDown() override {
        // Stopped before the window is destroyed, so that no tick looks at widgets while they are
        // being taken down.
        boxWatch.stop();
        DragDropFrameTest::TearDown();
    }
    // Copies here/a.txt and the folder here/D (D/E/c.txt) to there, as a drop does.
    void CopyToThere() {
        auto copy = Operation(local.get(), {"here/a.txt"}, {"here/D"}, remote.get(), "there");
        ASSERT_EQ(copy->Validate(), 1);
        ASSERT_EQ(copy->get_Type(), OperationCopy);
        // The result is 0 even when files failed or the user cancelled, so a test learns the
        // outcome from the boxes, the messages and the disk.
        EXPECT_EQ(frame->RunUserFileOperation(copy.get()), 0);
    }

    // Sits between the window's wrapper and the real file system. Its settings can be changed
    // after the window is built and take effect on the next transfer.
    Base::SmartPtr<ZelvioLibTests::FaultInjectingFileSystem> faulty;
    QTimer boxWatch;
    std::vector<std::string> boxes;
    int boxAnswer = UILib::IDOK;
    std::deque<int> boxAnswers; // answered first, in order, before boxAnswer
    std::function<void()> atFirstBox; // what the user does while the first box is open
};

// The other PC's disk did not take the folder's copy: the box counts the files that
// reached it and those that did not, naming one, and the window knows the folder as not
// copied while the file is; both stay at their names.
TEST_F(DragDropFrameFaultTest, AFailedFlushIsToldWithTheFilesThatReachedTheDiskAndThoseThatDidNot) {
    faulty->flushError = ERROR_IO_DEVICE;
    // Limits the failure to paths below there/D. The flush of there/a.txt goes through, which
    // gives one file on each side of the count.
    faulty->flushFailsUnder = (root / "there/D").u16string();
    CopyToThere();
    ASSERT_EQ(boxes.size(), 1u);
    // The written file is a.txt with the 5 bytes of "alpha"; the other is c.txt with the 5 bytes
    // of "gamma". The computer's name is asked of the same file system the window uses, so the
    // expected text holds on every machine.
    EXPECT_EQ(boxes[0], "The copied files could not all be written to the disk of " +
                            remote->GetComputerName().ToUtf8() + ". Written: 1 file (5 bytes). Not written: 1 file (5 "
                            "bytes), '" + (root / "there/D/E/c.txt").string() + "'. The files not written keep their "
                            "names there, but they may not be whole.\n\n" +
                            Platform::DescribeWin32Error(ERROR_IO_DEVICE).ToUtf8());
    EXPECT_EQ(engine->get_FileOperationTask()->get_Unfinished(), 1) << "the file was copied, the folder not";
    EXPECT_TRUE(fs::exists(root / "there/a.txt"));
    EXPECT_TRUE(fs::exists(root / "there/D/E/c.txt"));
    // The dialog's box has told everything, so the window adds no notice of its own.
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// A copy cancelled at an error prompt tells what it left not copied, as a notice; the
// file copied before it stays.
TEST_F(DragDropFrameFaultTest, ACopyCancelledAtAnErrorPromptTellsWhatItLeftNotCopied) {
    std::ofstream(root / "here/D/E/d.txt") << "delta!";
    // The budget is counted in bytes. "alpha" uses up all 5, and the first write of the next file
    // fails.
    faulty->writeBudget = 5; // a.txt, not the folder's files
    faulty->writeError = ERROR_ACCESS_DENIED;
    boxAnswer = UILib::IDCANCEL;
    std::vector<UINT> types;
    // Replaces the fixture's handler because the kind of box matters here too: a cancelled copy is
    // reported as information and not as an error.
    frame->showMessage = [&](const Base::String& text, UINT type) {
        messages.push_back(text.ToUtf8());
        types.push_back(type);
        return UILib::IDOK;
    };
    CopyToThere();
    // One prompt is enough: Cancel ends the whole copy, so the second file of the folder is not
    // asked about.
    ASSERT_EQ(boxes.size(), 1u);
    // A search anchored at position 0 tests how the text begins; the rest names a path and an
    // error that vary.
    EXPECT_EQ(boxes[0].rfind("Error copying '", 0), 0u) << boxes[0];
    ASSERT_EQ(messages.size(), 1u);
    // The 11 bytes are c.txt with 5 and d.txt with 6 ("delta!"). The latter was not even tried,
    // yet it counts as not copied.
    EXPECT_EQ(messages[0], "The copy was canceled, with 2 files (11 bytes) not copied. The files copied before it was "
                           "canceled stay where they were copied.");
    EXPECT_EQ(types[0], UILib::MB_OK | UILib::MB_ICONINFORMATION);
    EXPECT_TRUE(fs::exists(root / "there/a.txt"));
    EXPECT_FALSE(fs::exists(root / "there/D/E/c.txt"));
}

// A copy or a move that passed files over (at an error prompt, or answered No) ends
// with a notice of how many files it copied and how many it did not; a folder moved only
// in part stays whole where it was, and the notice says how many of its files that kept.
TEST_F(DragDropFrameFaultTest, AnEndThatLeftFilesSaysHowManyWereCopiedAndHowManyWereNot) {
    std::ofstream(root / "here/D/E/d.txt") << "delta!";
    // The answers are used up in the order the boxes open, so a case has to list one for every box
    // it expects. The sums come from a.txt (5 bytes), c.txt (5) and d.txt (6).
    struct Case {
        const char* what;
        int type;
        std::deque<int> boxAnswers; // to the error prompts or the questions, in order
        const char* says;
    } cases[] = {
        {"a copy whose second file fails and is passed over", OperationCopy, {UILib::IDCONTINUE, UILib::IDCONTINUE},
         "The copy ended with 1 file (5 bytes) copied and 2 files (11 bytes) not copied: those were passed over at a "
         "question or an error, or could not be written to the disk."},
        // Merged into there/D and there/D/E, and No to c.txt there.
        {"a move into the folder there whose c.txt is answered No", OperationMove,
         {UILib::IDYES, UILib::IDYES, UILib::IDNO},
         "The move ended with 1 file (5 bytes) moved and 2 files (11 bytes) not moved: those stay where they were, "
         "passed over at a question or an error, or not written to the disk. Of those, 1 file (6 bytes) had been "
         "copied, but their sources stay where they were too: not all the files could be moved, or a source changed "
         "after it was copied."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases start with an empty destination. Files left by the copy would otherwise raise
        // replace questions in the move that its answers do not provide for.
        fs::remove_all(root / "there");
        fs::create_directories(root / "there");
        messages.clear();
        boxes.clear();
        boxAnswers = c.boxAnswers;
        if (c.type == OperationCopy) {
            // Copy case: a.txt takes the 5 bytes, then c.txt and d.txt each fail and are passed
            // over with Continue. That makes 1 file (5 bytes) copied and 2 files (5 + 6 = 11
            // bytes) not copied.
            faulty->writeBudget = 5; // a.txt, then nothing more
            faulty->writeError = ERROR_ACCESS_DENIED;
        } else {
            // Lifts the limit the copy case set, since the same faulty object serves both. In the
            // move a.txt goes over whole and d.txt is copied. c.txt is refused, so its folder
            // stays, and d.txt counts as not moved: 2 files with 11 bytes, of which 1 file with 6
            // bytes had been copied.
            faulty->writeBudget = -1;
            fs::create_directories(root / "there/D/E");
            std::ofstream(root / "there/D/E/c.txt") << "theirs";
        }
        auto operation = Operation(local.get(), {"here/a.txt"}, {"here/D"}, remote.get(), "there");
        ASSERT_EQ(operation->Validate(), 1);
        // Between two file systems Validate settles on a copy, so the move is asked for after it.
        operation->set_Type(c.type);
        frame->RunUserFileOperation(operation.get());
        std::string asked;
        // The boxes that were opened are added to the failure text. When a question more or less
        // is asked, the answers shift, and this list shows where.
        for (const std::string& box : boxes)
            asked += "\n" + box;
        ASSERT_EQ(messages.size(), 1u) << asked;
        EXPECT_EQ(messages[0], c.says) << asked;
        if (c.type == OperationMove) {
            EXPECT_FALSE(fs::exists(root / "here/a.txt"));
            // d.txt is still here although its copy succeeded: a folder gives up its sources
            // together or not at all.
            EXPECT_TRUE(fs::exists(root / "here/D/E/c.txt") && fs::exists(root / "here/D/E/d.txt"));
            std::string theirs;
            std::getline(std::ifstream(root / "there/D/E/c.txt"), theirs);
            EXPECT_EQ(theirs, "theirs") << "the file answered No was replaced";
        }
        // The move took a.txt away, and the next case in the table would need it.
        std::ofstream(root / "here/a.txt") << "alpha";
    }
}

// A file saved anew while the move asks about the folder after it: the file's copy
// stays, and so does the user's version at its place; the end says so.
TEST_F(DragDropFrameFaultTest, AMoveKeepsASourceSavedAfterItWasCopiedAndSaysSo) {
    fs::create_directories(root / "there/D/E");
    std::ofstream(root / "there/D/E/c.txt") << "theirs";
    // One Yes for each box, in the order they open: merge D, merge E, replace c.txt. With none
    // refused, the folder can be moved whole.
    boxAnswers = {UILib::IDYES, UILib::IDYES, UILib::IDYES};
    // Runs while the question about D is open. By then a.txt has been copied with its 5 bytes, and
    // its source is not yet removed, which is the moment in which a later save could be lost. The
    // new text has 18 bytes, so source and copy differ.
    atFirstBox = [this] { std::ofstream(root / "here/a.txt") << "alpha, saved again"; };
    auto operation = Operation(local.get(), {"here/a.txt"}, {"here/D"}, remote.get(), "there");
    ASSERT_EQ(operation->Validate(), 1);
    operation->set_Type(OperationMove);
    frame->RunUserFileOperation(operation.get());
    ASSERT_EQ(boxes.size(), 3u) << "merge D, merge E, replace c.txt";
    ASSERT_EQ(messages.size(), 1u);
    // Both counts are 5 bytes, for different files. c.txt was moved; a.txt was copied and then
    // kept. It is counted with the 5 bytes that were copied and not with the 18 it has now.
    EXPECT_EQ(messages[0], "The move ended with 1 file (5 bytes) moved and 1 file (5 bytes) not moved: those stay "
                           "where they were, passed over at a question or an error, or not written to the disk. Of "
                           "those, 1 file (5 bytes) had been copied, but their sources stay where they were too: not "
                           "all the files could be moved, or a source changed after it was copied.");
    std::string a;
    std::getline(std::ifstream(root / "here/a.txt"), a);
    EXPECT_EQ(a, "alpha, saved again");
    // Keeping a.txt does not hold back the folder, which was selected beside it and arrived
    // complete.
    EXPECT_FALSE(fs::exists(root / "here/D")) << "the folder was moved whole";
    std::string c;
    std::getline(std::ifstream(root / "there/D/E/c.txt"), c);
    EXPECT_EQ(c, "gamma");
}

// The same with a symbolic link in the moved folder, which keeps that folder: the links
// are told, and so is the source saved anew, which the batch's end kept.
TEST_F(DragDropFrameFaultTest, AMoveThatPassedOverALinkStillSaysASourceSavedAfterItWasCopiedStayed) {
    fs::create_directories(root / "there/D/E");
    std::ofstream(root / "there/D/E/c.txt") << "theirs";
    // The link's target is relative, so it leads to here/D/E, inside the folder being moved. It is
    // the link that is passed over; E itself is still copied as a folder.
    fs::create_symlink("E", root / "here/D/link");
    boxAnswers = {UILib::IDYES, UILib::IDYES, UILib::IDYES};
    atFirstBox = [this] { std::ofstream(root / "here/a.txt") << "alpha, saved again"; };
    std::vector<std::string> told;
    // Collects every text the window shows, as this ending has two things to tell.
    frame->showMessage = [&](const Base::String& text, UINT) {
        told.push_back(text.ToUtf8());
        return UILib::IDOK;
    };
    auto operation = Operation(local.get(), {"here/a.txt"}, {"here/D"}, remote.get(), "there");
    ASSERT_EQ(operation->Validate(), 1);
    operation->set_Type(OperationMove);
    frame->RunUserFileOperation(operation.get());
    std::string a;
    std::getline(std::ifstream(root / "here/a.txt"), a);
    EXPECT_EQ(a, "alpha, saved again");
    // The link was not carried over, so removing its folder would have lost it.
    EXPECT_TRUE(fs::exists(root / "here/D/link"));
    std::string all;
    // The texts are joined before the search, which leaves open whether the links and the kept
    // source are told in one notice or in two, and in which order.
    for (const std::string& message : told)
        all += message + "\n";
    EXPECT_NE(all.find("a source changed after it was copied"), std::string::npos) << all;
    EXPECT_NE(all.find("symbolic link"), std::string::npos) << all;
}

// Calls the notice directly with made-up counts, so plurals and large numbers need no links on
// disk.
TEST_F(DragDropFrameTest, LinksPassedOverAreToldOnceWithTheVerbOfTheOperation) {
    std::vector<std::pair<std::string, UINT>> told;
    frame->showMessage = [&](const Base::String& text, UINT type) {
        told.emplace_back(text.ToUtf8(), type);
        return UILib::IDOK;
    };
    const std::string log = Platform::CUtil::GetLogFilePath().ToUtf8();
    // A move that passes over links keeps the folders that hold them: it copied them.
    const char* copiedOne = "links are passed over, so the folder was copied instead. Its files were copied, and "
                            "the folder stays where it was, with everything in it.";
    const char* copiedSeveral = "links are passed over, so those folders were copied instead. Their files were "
                                "copied, and the folders stay where they were, with everything in them.";
    const char* notCopied = "links are passed over, and what they point to is not copied with them.";
    const struct {
        // Count is the number of links and folders the number of selected folders that held them.
        // A move of 1234 links in 3 folders begins "1,234 symbolic links inside 3 folders were not
        // moved: ", with a separator in the number. A copy from 2 folders says just "the folders".
        int type, count, folders;
        const char* start; // empty: nothing is shown
        const char* says;
    } cases[] = {
        {OperationCopy, 1, 1, "1 symbolic link inside the folder was not copied: ", notCopied},
        {OperationCopy, 3, 1, "3 symbolic links inside the folder were not copied: ", notCopied},
        {OperationCopy, 3, 2, "3 symbolic links inside the folders were not copied: ", notCopied},
        {OperationMove, 1, 1, "1 symbolic link inside the folder was not moved: ", copiedOne},
        {OperationMove, 2, 1, "2 symbolic links inside the folder were not moved: ", copiedOne},
        {OperationMove, 1234, 3, "1,234 symbolic links inside 3 folders were not moved: ", copiedSeveral},
        {OperationCopy, 0, 0, "", ""},
        {OperationDelete, 2, 1, "", ""},
    };
    for (const auto& c : cases) {
        told.clear();
        frame->TellLinksPassedOver(c.type, c.count, c.folders);
        if (*c.start == 0) {
            EXPECT_TRUE(told.empty()) << c.type << " " << c.count;
            continue;
        }
        ASSERT_EQ(told.size(), 1u) << c.start;
        EXPECT_EQ(told[0].first.rfind(c.start, 0), 0u) << told[0].first;
        // The position must equal the length of the beginning, which proves that the explanation
        // follows at once, with nothing between the two parts.
        EXPECT_EQ(told[0].first.find(c.says), std::strlen(c.start)) << told[0].first;
        // The log's path has to stand after a blank line, where the user can look up which links
        // were meant.
        EXPECT_NE(told[0].first.find("\n\n" + log), std::string::npos) << told[0].first;
        EXPECT_EQ(told[0].second, UILib::MB_OK | UILib::MB_ICONINFORMATION);
    }
}

TEST_F(DragDropFrameTest, DeleteAsksAboutOneItemOrTheItemsSelected) {
    struct Case {
        std::vector<std::string> files, dirs;
        // The percent sign is replaced by the root folder at run time, as that path contains the
        // process id. The question about several items names no path and has nothing to replace.
        const char* question; // filled with root
        int answer;
        bool gone;
    };
    const Case cases[] = {
        {{}, {"here/D"}, "'%/here/D'", UILib::IDNO, false},
        {{"here/a.txt", "here/.hidden"}, {"here/D"}, "the 3 items selected", UILib::IDNO, false},
        {{"here/a.txt"}, {}, "'%/here/a.txt'", UILib::IDYES, true},
    };
    for (const Case& c : cases) {
        messages.clear();
        // Set before the operation runs, because the question is asked and answered within that
        // call.
        answer = c.answer;
        auto del = Operation(local.get(), c.files, c.dirs, nullptr, nullptr);
        // There is no destination to derive a type from, so the delete is set outright and
        // Validate is not called.
        del->set_Type(OperationDelete);
        frame->RunUserFileOperation(del.get());
        std::string expected = std::string("Are you sure you want to move ") + c.question + " to the Trash on this computer?";
        if (auto at = expected.find('%'); at != std::string::npos)
            expected.replace(at, 1, root.string());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], expected);
        // Looks at the folder when the case has one and otherwise at its first file. In the first
        // two cases that is here/D, which the answer No must leave alone; the last case loses
        // a.txt.
        const fs::path first = root / (c.dirs.empty() ? c.files[0] : c.dirs[0]);
        EXPECT_EQ(!fs::exists(first), c.gone) << expected;
    }
    auto notDelete = Operation(local.get(), {"here/.hidden"}, {}, nullptr, nullptr);
    // Without the delete type set, the operation is turned away with 0. A null operation is an
    // error of the caller and throws.
    EXPECT_EQ(frame->ConfirmDelete(notDelete.get()), 0);
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([&] { frame->ConfirmDelete(nullptr); }, u"Argument Op is NULL"));
}

TEST_F(DragDropFrameTest, ViewAndHiddenOptionsChangeBothRows) {
    // Both rows show the same folder, so one expected number serves for both, and a row the option
    // failed to reach stands out.
    frame->NavigationView(0)->TreeCtrl().SelectPath(PathOf(root / "here"));
    frame->NavigationView(1)->TreeCtrl().SelectPath(PathOf(root / "here"));
    auto rows = [&](int row) { return frame->ListView(row)->ListCtrl().GetItemCount(); };
    EXPECT_EQ(rows(0), 2); // D and a.txt
    EXPECT_EQ(rows(1), 2);
    EXPECT_FALSE(frame->Action(CDragDropFrame::ID_SHOW_HIDDEN_FILES)->isChecked());
    frame->OnCommand(CDragDropFrame::ID_SHOW_HIDDEN_FILES);
    EXPECT_TRUE(frame->Action(CDragDropFrame::ID_SHOW_HIDDEN_FILES)->isChecked());
    // The dot file joins D and a.txt. The rows are listed again by the command itself, with no
    // refresh from the test.
    EXPECT_EQ(rows(0), 3);
    EXPECT_EQ(rows(1), 3);
    // Listing again must not lose the folder that was open.
    EXPECT_EQ(frame->ListView(0)->ListCtrl().get_Path().ToUtf8(), (root / "here").string());

    frame->OnCommand(FileBrowserCommands::ID_VIEW_DETAILS);
    // Mode 2 is the details view, as the check of both list controls below confirms. The view
    // commands exclude one another: checking one unchecks the others.
    EXPECT_EQ(frame->get_ViewMode(), 2);
    EXPECT_TRUE(frame->Action(FileBrowserCommands::ID_VIEW_DETAILS)->isChecked());
    EXPECT_FALSE(frame->Action(FileBrowserCommands::ID_VIEW_LARGE_ICONS)->isChecked());
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(frame->ListView(row)->ListCtrl().GetViewMode(), CFileSystemListCtrl::ViewMode::Details);
}

TEST_F(DragDropFrameTest, PaneCommandsGoToTheRowFocusedLast) {
    frame->NavigationView(0)->TreeCtrl().SelectPath(PathOf(root / "here"));
    frame->NavigationView(1)->TreeCtrl().SelectPath(PathOf(root / "there"));
    // Keyboard focus takes effect only in the active window, and the active row follows the focus.
    // The events are processed before the row is read, since focus changes may still be waiting.
    QApplication::setActiveWindow(frame.get());
    frame->ListView(1)->ListCtrl().CurrentView()->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(frame->ActiveRow(), 1);
    // The command carries no row of its own. Both rows could make a folder, so the two checks show
    // that only the focused one did.
    frame->OnCommand(FileBrowserCommands::ID_NEW_FOLDER);
    EXPECT_TRUE(fs::exists(root / "there/New Folder"));
    EXPECT_FALSE(fs::exists(root / "here/New Folder"));

    // The upper tree: its folder is copied, then pasted into the lower one's folder.
    frame->NavigationView(0)->TreeCtrl().SelectPath(PathOf(root / "here/D"));
    frame->NavigationView(0)->TreeCtrl().setFocus();
    QApplication::processEvents();
    ASSERT_EQ(frame->ActiveRow(), 0);
    ASSERT_TRUE(frame->IsTreeActive());
    // Copy only remembers the selected folder; nothing reaches the disk until the paste. The focus
    // has to be in the tree, for with the list focused the command would concern the list's items.
    frame->OnCommand(FileBrowserCommands::ID_EDIT_COPY);
    frame->NavigationView(1)->TreeCtrl().SelectPath(PathOf(root / "there"));
    // Paste goes to the focused tree's selected folder, so the focus must move along with the
    // selection.
    frame->NavigationView(1)->TreeCtrl().setFocus();
    QApplication::processEvents();
    frame->OnCommand(FileBrowserCommands::ID_EDIT_PASTE);
    EXPECT_TRUE(Same("here/D", "there/D"));
    // The slot served one paste.
    EXPECT_FALSE(frame->NavigationView(1)->IsCommandEnabled(FileBrowserCommands::ID_EDIT_PASTE));
    // A drive root is never copied or deleted from the tree.
    frame->NavigationView(1)->TreeCtrl().SelectFirstItem();
    EXPECT_FALSE(frame->NavigationView(1)->IsCommandEnabled(FileBrowserCommands::ID_DELETE));
    // A drive can still receive a new folder, so the commands are judged one by one and not
    // switched off together.
    EXPECT_TRUE(frame->NavigationView(1)->IsCommandEnabled(FileBrowserCommands::ID_NEW_FOLDER));
}

TEST_F(DragDropFrameTest, PropertiesRenameTheSelectedFileAndRefreshTheList) {
    frame->NavigationView(0)->TreeCtrl().SelectPath(PathOf(root / "here"));
    CFileSystemListCtrl& list = frame->ListView(0)->ListCtrl();
    list.SelectRow(list.Model().FindRow(u"a.txt"));
    QString title;
    // Takes the place of running the dialog modally. It must leave the dialog accepted and return
    // its result, as the view goes by that value and by the name left in the edit field.
    frame->ListView(0)->runProperties = [&](CFilePropertiesDlg& dialog) {
        dialog.show();
        title = dialog.windowTitle();
        dialog.findChild<QLineEdit*>()->setText(QStringLiteral("renamed.txt"));
        dialog.accept();
        return dialog.result();
    };
    frame->OnCommand(FileBrowserCommands::ID_PROPERTIES);
    EXPECT_EQ(title.toStdString(), "a.txt Properties");
    EXPECT_TRUE(fs::exists(root / "here/renamed.txt"));
    // FindRow gives the row number, or -1 for a name the list does not hold. The list must have
    // followed the rename without a refresh from the test.
    EXPECT_GE(list.Model().FindRow(u"renamed.txt"), 0);
    EXPECT_EQ(list.Model().FindRow(u"a.txt"), -1);
}

TEST_F(DragDropFrameTest, TheTreeMenuOpensOnlyOverANode) {
    CNavigationView* view = frame->NavigationView(0);
    view->TreeCtrl().SelectPath(PathOf(root / "here/D"));
    QApplication::processEvents();
    QStringList texts;
    // Returns only after the timer has run. The wait of 100 ms is longer than the timer's 50,
    // which also keeps the captured references valid when no menu opens; the texts then stay
    // empty.
    auto openMenu = [&](QPoint point) {
        texts.clear();
        QTimer::singleShot(50, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* action : menu->actions())
                    if (!action->isSeparator())
                        texts << action->text() + (action->isEnabled() ? "" : "-");
                // Needed to go on: an open menu can keep the call that opened it from returning.
                menu->close();
            }
        });
        const QPoint global = view->TreeCtrl().viewport()->mapToGlobal(point);
        // The event is sent to the navigation view, while the point is given in the tree's
        // viewport. Going through screen coordinates carries it from one to the other.
        QContextMenuEvent event(QContextMenuEvent::Mouse, view->mapFromGlobal(global), global);
        QApplication::sendEvent(view, &event);
        QTest::qWait(100);
    };
    const QRect node = view->TreeCtrl().visualRect(view->TreeCtrl().currentIndex());
    openMenu(node.center());
    // The folder was opened when it was selected.
    EXPECT_EQ(texts.join(",").toStdString(), "Collapse,Cut,Copy,Delete,Rename,Properties");
    view->TreeCtrl().collapseAll(); // only the drive is left, far above the point
    // The same column as the node, 2 pixels above the lower edge, so only the missing node tells
    // this call from the first one.
    openMenu(QPoint(node.center().x(), view->TreeCtrl().viewport()->height() - 2));
    EXPECT_TRUE(texts.isEmpty());
}

TEST_F(DragDropFrameTest, TheTreeRenamesInPlaceOnlyThroughTheCommand) {
    CNavigationView* view = frame->NavigationView(0);
    CFileSystemTreeCtrl& tree = view->TreeCtrl();
    std::vector<std::string> told;
    // The tree's rename texts come from the navigation view and not from the window, so the
    // handler is replaced there.
    view->showMessage = [&](const Base::String& text) { told.push_back(text.ToUtf8()); };
    tree.SelectPath(PathOf(root / "here/D"));
    // No click or key may start editing by itself; the rename command is the one way in.
    EXPECT_EQ(tree.editTriggers(), QAbstractItemView::NoEditTriggers);
    // Typed into the editor the command opens, then Enter.
    auto renameTo = [&](const QString& text) {
        // The window sends the command to the part that has the focus, and a closed editor may
        // have left it elsewhere.
        tree.setFocus();
        frame->OnCommand(FileBrowserCommands::ID_RENAME);
        auto* editor = tree.viewport()->findChild<QLineEdit*>();
        // An ASSERT inside a lambda leaves just the lambda. The test goes on after it, with the
        // failure recorded.
        ASSERT_NE(editor, nullptr);
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents(); // the view commits and closes the editor later
        // processEvents does not deliver deferred deletions here. Without this call the old editor
        // would still be a child of the viewport, and the next search could find it in place of
        // the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    QApplication::setActiveWindow(frame.get());
    tree.setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(frame->IsTreeActive());
    renameTo(QStringLiteral("D/E"));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "A folder name can't contain the character \"/\".");
    // The refused name stays in the open editor, which keeps the keys; Escape ends it.
    auto* kept = tree.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->text(), QStringLiteral("D/E"));
    EXPECT_TRUE(kept->hasFocus());
    // Leaves the refused editor, so that the next rename opens a fresh one and its search finds a
    // single edit field.
    QTest::keyClick(kept, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(tree.viewport()->findChild<QLineEdit*>(), nullptr);
    renameTo(QString());
    EXPECT_EQ(told.size(), 1u); // an empty name is dropped silently
    EXPECT_TRUE(fs::is_directory(root / "here/D"));
    renameTo(QStringLiteral("Data"));
    EXPECT_EQ(told.size(), 1u);
    EXPECT_TRUE(fs::exists(root / "here/Data/E/c.txt"));
    // Tree and list both have to move to the new path; a list still at here/D would point to a
    // folder that is gone.
    EXPECT_EQ(tree.GetSelectedPath().ToUtf8(), (root / "here/Data").string());
    EXPECT_EQ(frame->ListView(0)->ListCtrl().get_Path().ToUtf8(), (root / "here/Data").string());
    tree.SelectFirstItem(); // a drive
    EXPECT_FALSE(view->IsCommandEnabled(FileBrowserCommands::ID_RENAME));
}

TEST_F(DragDropFrameTest, AFolderDraggedFromOneTreeDropsOntoTheOtherPcsNode) {
    CNavigationView* from = frame->NavigationView(0);
    CNavigationView* to = frame->NavigationView(1);
    from->TreeCtrl().SelectPath(PathOf(root / "here/D"));
    to->TreeCtrl().SelectPath(PathOf(root / "there"));
    // Starts the drag without a mouse. What travels in the mime data is the token alone; the
    // dragged folder stays with the drag slots, where the drop looks it up.
    const std::string token = from->StartDrag();
    ASSERT_FALSE(token.empty());
    QMimeData data;
    data.setData(QString::fromLatin1(CDragDropSlots::MimeType), QByteArray::fromStdString(token));
    // Gives the centre of a folder's node in its tree's viewport coordinates. The node must
    // already be in the tree, which selecting the path above has seen to.
    auto pointOf = [](CNavigationView* view, const fs::path& path) {
        CFileSystemTreeCtrl& tree = view->TreeCtrl();
        return tree.visualRect(tree.FindItemByPath(PathOf(path))).center();
    };
    // Onto its own folder: refused, nothing highlighted.
    EXPECT_EQ(from->DropTarget().OnDragOver(&data, pointOf(from, root / "here")), DROPEFFECT_NONE);
    EXPECT_FALSE(from->TreeCtrl().Model().GetDropHighlight().isValid());
    const QPoint there = pointOf(to, root / "there");
    // The target belongs to the other file system object, which makes the drop a copy, as it does
    // for Validate.
    EXPECT_EQ(to->DropTarget().OnDragOver(&data, there), DROPEFFECT_COPY);
    EXPECT_EQ(to->TreeCtrl().Model().GetDropHighlight(), to->TreeCtrl().FindItemByPath(PathOf(root / "there")));
    // The whole transfer runs within this call, so the files can be compared right after it. The
    // highlight set while dragging over the node has to be cleared by the drop.
    EXPECT_TRUE(to->DropTarget().OnDrop(&data, there));
    EXPECT_FALSE(to->TreeCtrl().Model().GetDropHighlight().isValid());
    EXPECT_TRUE(Same("here/D", "there/D"));
    // The node was listed again: the new folder is in the tree.
    EXPECT_TRUE(to->TreeCtrl().FindItemByPath(PathOf(root / "there/D")).isValid());
    // One drag serves one drop.
    EXPECT_FALSE(to->DropTarget().OnDrop(&data, there));
    CDragDropSlots::EndDrag(token);
}

// The other PC's file system under a computer name of the test's choosing.
class NamedFileSystem : public ZelvioLib::CExceptionlessFileSystem {
public:
    NamedFileSystem(IFileSystem* fileSystem, const char16_t* name) : CExceptionlessFileSystem(fileSystem), name_(name) {}
    // Replaces one exact text, "%COMPUTERNAME%", and hands everything else to the base class. A
    // longer text with that variable in it would not get the chosen name.
    Base::String ExpandEnvironmentVariables(const char16_t* text) override {
        return std::u16string_view(text) == u"%COMPUTERNAME%" ? Base::String(name_)
                                                               : CExceptionlessFileSystem::ExpandEnvironmentVariables(text);
    }

private:
    // The pointer is kept, not the characters, so the name must outlive this object. The test
    // passes literals, which do.
    const char16_t* name_;
};

TEST_F(DragDropFrameTest, TheLastFoldersComeBackForTheSameComputer) {
    const char* saved = std::getenv("VANTREL_HKCU_DIR");
    // Copied at once, because a later setenv may change or free what getenv returned. Afterwards
    // the old pointer serves only to tell whether the variable was set at all.
    const std::string before = saved ? saved : "";
    // Points the settings at a folder under root for this test, before the first window reads or
    // writes them; TearDown removes it with the rest.
    setenv("VANTREL_HKCU_DIR", (root / "hkcu").c_str(), 1);
    const Base::String settings = u"HKCU\\Software\\Vantrel\\Quolvex\\File Browser Test";
    Base::SmartPtr<IFileSystem> peer{new NamedFileSystem(remoteFileSystem.get(), u"Peer PC")};
    // Opens another window with the fixture's handlers, so its messages and quits land in the same
    // fields. The settings key is what sets it apart: the fixture's window gets a null key.
    auto open = [&](Base::SmartPtr<IFileSystem> other) {
        auto made = std::make_unique<CDragDropFrame>(local, other, 1, 0, settings);
        made->showMessage = frame->showMessage;
        made->quitApplication = frame->quitApplication;
        EXPECT_TRUE(made->Create());
        return made;
    };
    QWidget wizard;
    {
        std::unique_ptr<CDragDropFrame> first = open(peer);
        // There is nothing to return to until a previous main window is set below.
        EXPECT_FALSE(first->Action(CDragDropFrame::ID_RETURN_TO_APP)->isEnabled());
        first->previousMainWindow = &wizard;
        first->NavigationView(0)->TreeCtrl().SelectPath(PathOf(root / "here/D"));
        first->NavigationView(1)->TreeCtrl().SelectPath(PathOf(root / "there"));
        first->show();
        // Going back hides this window, shows the earlier one and keeps both folders, without the
        // question that closing asks.
        first->OnCommand(CDragDropFrame::ID_RETURN_TO_APP);
        EXPECT_FALSE(first->isVisible());
        EXPECT_TRUE(wizard.isVisible());
    }
    EXPECT_TRUE(messages.empty()); // no question on the way back
    EXPECT_EQ(quits, 0);
    // The key ends in the peer's computer name, with one value for each row, so folders of
    // different computers do not mix. For "Peer PC" it is the settings key followed by \Paths\Peer
    // PC.
    const Base::String key = settings + u"\\Paths\\Peer PC";
    EXPECT_EQ(Platform::CRegistry::GetString(key, u"Local").ToUtf8(), (root / "here/D").string());
    EXPECT_EQ(Platform::CRegistry::GetString(key, u"Remote").ToUtf8(), (root / "there").string());
    std::unique_ptr<CDragDropFrame> second = open(peer);
    // Nothing was selected in this window by the test; the folders come from the saved values. The
    // tree is checked in one row and the list in the other, as both must follow.
    EXPECT_EQ(second->NavigationView(0)->TreeCtrl().GetSelectedPath().ToUtf8(), (root / "here/D").string());
    EXPECT_EQ(second->ListView(1)->ListCtrl().get_Path().ToUtf8(), (root / "there").string());
    second.reset();
    // A name from the peer that would reach another key keeps nothing.
    Base::SmartPtr<IFileSystem> forged{new NamedFileSystem(remoteFileSystem.get(), u"x\\..\\y")};
    std::unique_ptr<CDragDropFrame> third = open(forged);
    // The backslashes would split the name into further key levels, and ".." could lead out of the
    // Paths key. The key name is therefore null and saving writes nothing, not even the level "x".
    third->SavePaths();
    EXPECT_TRUE(third->PathsKeyName().IsNull());
    EXPECT_EQ(Platform::CRegistry::OpenKey(settings + u"\\Paths\\x"), nullptr);
    third.reset();
    // Later tests in this process need the old state, and a variable that was unset must be unset
    // again, not left empty. An ASSERT above would return before this point; the checks there are
    // all EXPECTs.
    if (saved)
        setenv("VANTREL_HKCU_DIR", before.c_str(), 1);
    else
        unsetenv("VANTREL_HKCU_DIR");
}

// The same window over two in-memory file systems: what it asks and shows does not
// depend on real files.
TEST(DragDropFrameInMemoryTest, DeleteQuestionsAndShowHiddenFilesInBothRows) {
    Base::SmartPtr<MemoryFileSystem> here(new MemoryFileSystem());
    Base::SmartPtr<MemoryFileSystem> there(new MemoryFileSystem());
    // The same content on both sides: each /Docs shows two rows, A and b.txt, and three once the
    // dot file counts.
    for (MemoryFileSystem* fs : {here.get(), there.get()}) {
        fs->AddFolder(u"/Docs");
        fs->AddFolder(u"/Docs/A");
        fs->AddFile(u"/Docs/b.txt", 10);
        fs->AddFile(u"/Docs/.h", 1);
    }
    CDragDropFrame frame(here, there, 0, 0, Base::String::Null());
    std::vector<std::string> asked;
    // Always No, so no case removes anything and one set of files serves the whole table.
    frame.showMessage = [&](const Base::String& text, UINT) {
        asked.push_back(text.ToUtf8());
        return UILib::IDNO;
    };
    ASSERT_TRUE(frame.Create());
    for (int row = 0; row < 2; ++row)
        frame.NavigationView(row)->TreeCtrl().SelectPath(u"/Docs");
    // The question names the Trash of the computer that holds the items.
    struct Case {
        // The file system that holds the items. The same path /Docs/b.txt exists on both, so only
        // this object can decide between "this computer" and "the other computer".
        MemoryFileSystem* on;
        std::vector<const char16_t*> files, dirs;
        const char* question;
    };
    const Case cases[] = {
        {there.get(), {}, {u"/Docs/A"}, "Are you sure you want to move '/Docs/A' to the Trash on the other computer?"},
        {there.get(), {u"/Docs/b.txt"}, {}, "Are you sure you want to move '/Docs/b.txt' to the Trash on the other computer?"},
        {there.get(), {u"/Docs/b.txt", u"/Docs/.h"}, {u"/Docs/A"},
         "Are you sure you want to move the 3 items selected to the Trash on the other computer?"},
        {here.get(), {u"/Docs/b.txt"}, {}, "Are you sure you want to move '/Docs/b.txt' to the Trash on this computer?"},
    };
    for (const Case& c : cases) {
        auto files = Base::MakeSmart<Base::List<Base::String>>();
        auto dirs = Base::MakeSmart<Base::List<Base::String>>();
        for (const char16_t* f : c.files)
            files->Add(f);
        for (const char16_t* d : c.dirs)
            dirs->Add(d);
        auto operation = Base::MakeSmart<CUserFileOperation>();
        // The group carries the file system along with the names, and the window's question
        // depends on it.
        operation->set_FileGroup(Base::MakeSmart<CFileGroup>(files, dirs, c.on));
        operation->set_Type(OperationDelete);
        asked.clear();
        // The refused delete returns 0, and the comparison of the whole list shows that exactly
        // one question was asked.
        EXPECT_EQ(frame.RunUserFileOperation(operation.get()), 0);
        EXPECT_EQ(asked, std::vector<std::string>{c.question});
    }
    auto count = [&](int row) { return frame.ListView(row)->ListCtrl().GetItemCount(); };
    EXPECT_EQ(count(0), 2);
    EXPECT_EQ(count(1), 2);
    frame.OnCommand(CDragDropFrame::ID_SHOW_HIDDEN_FILES);
    EXPECT_EQ(count(0), 3);
    EXPECT_EQ(count(1), 3);
}

TEST_F(DragDropFrameTest, ClosingAsksAndForgetsTheFrame) {
    CUiState state;
    CUiState::Set(&state);
    // Registered by hand, so the test can see whether closing the window clears the entry.
    state.set_FileBrowserFrame(frame.get());
    answer = UILib::IDNO;
    // A No makes close return false. The window stays registered and the program is not asked to
    // quit.
    EXPECT_FALSE(frame->close());
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(state.get_FileBrowserFrame(), frame.get());
    answer = UILib::IDYES;
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(messages.back(), "Are you sure you want to close Quolvex?");
    // The window object itself lives until TearDown, but nobody should reach it through the shared
    // state once it is closed.
    EXPECT_EQ(state.get_FileBrowserFrame(), nullptr);
    // The shared pointer leads to a local variable, so it must be cleared before the test returns.
    CUiState::Set(nullptr);
}

// Clicks, Ctrl-clicks and arrow keys in each view select whole items: the toolbar's
// item commands enable, and Ctrl+C then Ctrl+V in the other row copies what was chosen.
TEST_F(DragDropFrameTest, EveryViewSelectsWholeItemsByMouseAndKeyboard) {
    std::ofstream(root / "here/b.txt") << "beta";
    frame->NavigationView(0)->TreeCtrl().SelectPath(PathOf(root / "here"));
    frame->NavigationView(1)->TreeCtrl().SelectPath(PathOf(root / "there"));
    QApplication::setActiveWindow(frame.get());
    const struct {
        UINT command;
        // The key that leads from a.txt to b.txt in that view: large icons run from left to right,
        // the other two from top to bottom.
        Qt::Key next;
    } views[] = {{FileBrowserCommands::ID_VIEW_LARGE_ICONS, Qt::Key_Right},
                 {FileBrowserCommands::ID_VIEW_SMALL_ICONS, Qt::Key_Down},
                 {FileBrowserCommands::ID_VIEW_DETAILS, Qt::Key_Down}};
    for (const auto& view : views) {
        SCOPED_TRACE(view.command);
        // Every view starts with an empty destination, since b.txt from the previous pass would
        // raise a question and hide a paste that did nothing. The refresh afterwards brings the
        // lists in line with the disk.
        fs::remove_all(root / "there");
        fs::create_directories(root / "there");
        frame->OnCommand(view.command);
        frame->Refresh();
        // The window is active again once the last paste's transfer dialog has gone.
        QApplication::setActiveWindow(frame.get());
        CFileSystemListCtrl& list = frame->ListView(0)->ListCtrl();
        // Fetched after the view command, as the widget in use can differ from view to view.
        QAbstractItemView* items = list.CurrentView();
        QApplication::processEvents();
        const auto centre = [&](const char16_t* name) {
            return items->visualRect(list.Model().index(list.Model().FindRow(name), 0)).center();
        };
        // Rows: the folder D, then a.txt and b.txt.
        QTest::mouseClick(items->viewport(), Qt::LeftButton, {}, centre(u"a.txt"));
        EXPECT_EQ(list.SelectedRows(), std::vector<int>{list.Model().FindRow(u"a.txt")});
        for (UINT id : {FileBrowserCommands::ID_EDIT_COPY, FileBrowserCommands::ID_EDIT_CUT,
                        FileBrowserCommands::ID_DELETE, FileBrowserCommands::ID_RENAME,
                        FileBrowserCommands::ID_PROPERTIES})
            EXPECT_TRUE(frame->Action(id)->isEnabled()) << id;
        // Nothing has been copied yet. In the second and third pass this also shows that the
        // earlier paste used up its slot.
        EXPECT_FALSE(frame->Action(FileBrowserCommands::ID_EDIT_PASTE)->isEnabled());
        QTest::mouseClick(items->viewport(), Qt::LeftButton, Qt::ControlModifier, centre(u"D"));
        EXPECT_EQ(list.SelectedRows().size(), 2u);
        // Two items are selected, and a rename takes exactly one.
        EXPECT_FALSE(frame->Action(FileBrowserCommands::ID_RENAME)->isEnabled());
        // The arrow key leaves the two for the next item alone.
        QTest::mouseClick(items->viewport(), Qt::LeftButton, {}, centre(u"a.txt"));
        QTest::keyClick(items, view.next);
        EXPECT_EQ(list.SelectedRows(), std::vector<int>{list.Model().FindRow(u"b.txt")});
        QTest::keyClick(items, Qt::Key_C, Qt::ControlModifier);
        EXPECT_TRUE(frame->Action(FileBrowserCommands::ID_EDIT_PASTE)->isEnabled());
        QAbstractItemView* other = frame->ListView(1)->ListCtrl().CurrentView();
        // The folder "there" is empty, so a point near the lower left corner hits no item. The
        // click moves the focus to this row, and the paste goes where the focus is.
        QTest::mouseClick(other->viewport(), Qt::LeftButton, {}, QPoint(5, other->viewport()->height() - 5));
        ASSERT_EQ(frame->ActiveRow(), 1);
        QTest::keyClick(other, Qt::Key_V, Qt::ControlModifier);
        EXPECT_TRUE(Same("here/b.txt", "there/b.txt"));
        // a.txt was clicked earlier but left by the arrow key, so only the last selection may have
        // been copied.
        EXPECT_FALSE(fs::exists(root / "there/a.txt"));
    }
}

// Opens a list's menu at a point of its viewport; the texts of its entries, submenus
// as "View[...]", "-" after a disabled entry and "*" after a checked one. The entry
// `pick` ("Sort by/Size") is chosen before the menu closes.
QString OpenListMenu(CFileSystemListView* view, QPoint point, const QString& pick = {}) {
    QString texts;
    // A std::function rather than auto, because the lambda calls itself for submenus. A view menu
    // with icons in use gives "View[Icons*,Small Icons,Details]".
    std::function<QString(QMenu*)> describe = [&](QMenu* menu) {
        QStringList entries;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            QString text = action->text() + (action->isEnabled() ? "" : "-") + (action->isChecked() ? "*" : "");
            if (action->menu() != nullptr)
                text += "[" + describe(action->menu()) + "]";
            entries << text;
        }
        return entries.join(",");
    };
    // Set up before the event is sent, since the menu may hold that call until it closes. The wait
    // at the end outlasts the 50 ms, so the captured locals are still there when this runs.
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr)
            return;
        texts = describe(menu);
        QAction* chosen = nullptr;
        QMenu* level = menu;
        // Walks down one menu level for each part. For "Sort by/Size" the first round finds "Sort
        // by" and steps into its submenu, and the second finds "Size" there. A part that matches
        // nothing ends the walk with no entry chosen, and nothing is triggered.
        for (const QString& part : pick.split('/', Qt::SkipEmptyParts)) {
            chosen = nullptr;
            for (QAction* action : level->actions())
                if (action->text() == part)
                    chosen = action;
            if (chosen == nullptr || chosen->menu() == nullptr)
                break;
            level = chosen->menu();
        }
        // Closed before the entry is triggered, because the entry may open a dialog, which should
        // not run beneath an open menu.
        menu->close();
        if (chosen != nullptr)
            chosen->trigger();
    });
    QAbstractItemView* items = view->ListCtrl().CurrentView();
    const QPoint global = items->viewport()->mapToGlobal(point);
    QContextMenuEvent event(QContextMenuEvent::Mouse, view->mapFromGlobal(global), global);
    QApplication::sendEvent(view, &event);
    QTest::qWait(100);
    return texts;
}

TEST_F(DragDropFrameTest, TheListMenuOverEmptySpaceActsOnTheWindow) {
    std::ofstream(root / "here/big.txt") << std::string(5000, 'x');
    std::ofstream(root / "there/z.txt") << "z";
    frame->NavigationView(0)->TreeCtrl().SelectPath(PathOf(root / "here"));
    frame->NavigationView(1)->TreeCtrl().SelectPath(PathOf(root / "there"));
    CFileSystemListView* lower = frame->ListView(1);
    // 5 pixels from the lower left corner, well away from the single file at the top.
    const QPoint empty(5, lower->ListCtrl().CurrentView()->viewport()->height() - 5);
    EXPECT_EQ(OpenListMenu(lower, empty).toStdString(),
              "View[Icons*,Small Icons,Details],"
              "Sort by[Name*,Date Modified,Type,Size,Ascending*,Descending],"
              "Refresh,Paste-,New[Folder],Properties");
    // One view, one name: the toolbar's button reads as the menu's entry.
    EXPECT_EQ(frame->Action(FileBrowserCommands::ID_VIEW_LARGE_ICONS)->text().toStdString(), "Icons");
    // Details from the lower row's menu switches both rows, and the toolbar follows.
    OpenListMenu(lower, empty, QStringLiteral("View/Details"));
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(frame->ListView(row)->ListCtrl().GetViewMode(), CFileSystemListCtrl::ViewMode::Details);
    EXPECT_TRUE(frame->Action(FileBrowserCommands::ID_VIEW_DETAILS)->isChecked());
    EXPECT_FALSE(frame->Action(FileBrowserCommands::ID_VIEW_LARGE_ICONS)->isChecked());
    // Size, then Descending, sort both rows: the biggest file of the upper row first.
    OpenListMenu(lower, empty, QStringLiteral("Sort by/Size"));
    OpenListMenu(lower, empty, QStringLiteral("Sort by/Descending"));
    CFileSystemListModel& upper = frame->ListView(0)->ListCtrl().Model();
    // Column 3 is Size, counted from 0 in the menu's order: Name, Date Modified, Type, Size. The
    // choice came from the lower row's menu, yet the upper row is sorted too.
    EXPECT_EQ(upper.get_SortColumn(), 3);
    EXPECT_EQ(upper.get_SortAscending(), 0);
    // 5000 bytes against the 5 of a.txt; descending order also puts the file before the folder D.
    EXPECT_EQ(upper.GetItem(0)->get_FileInfo()->get_Name().ToUtf8(), "big.txt");
    EXPECT_EQ(lower->ListCtrl().Model().get_SortColumn(), 3);
    EXPECT_TRUE(OpenListMenu(lower, empty).contains("Size*"));
    // The folder's Properties: a new name there moves the tree and the list to it.
    lower->runProperties = [](CFilePropertiesDlg& dialog) {
        dialog.show();
        dialog.findChild<QLineEdit*>()->setText(QStringLiteral("there2"));
        dialog.accept();
        return dialog.result();
    };
    // The dialog is about the folder on show and not about an item in it. The rename takes the
    // folder away under the list, which has to continue at the new path.
    OpenListMenu(lower, empty, QStringLiteral("Properties"));
    EXPECT_TRUE(fs::exists(root / "there2/z.txt"));
    EXPECT_EQ(lower->ListCtrl().get_Path().ToUtf8(), (root / "there2").string());
    // Refresh from the menu lists both rows again.
    std::ofstream(root / "here/new.txt") << "n";
    // Written to the folder under its new name, as "there" no longer exists.
    std::ofstream(root / "there2/new2.txt") << "n";
    OpenListMenu(lower, empty, QStringLiteral("Refresh"));
    EXPECT_GE(upper.FindRow(u"new.txt"), 0);
    EXPECT_GE(lower->ListCtrl().Model().FindRow(u"new2.txt"), 0);
}

TEST_F(DragDropFrameTest, TheItemMenuSelectsTheItemAndARenameResorts) {
    frame->NavigationView(0)->TreeCtrl().SelectPath(PathOf(root / "here"));
    CFileSystemListView* upper = frame->ListView(0);
    CFileSystemListCtrl& list = upper->ListCtrl();
    QAbstractItemView* items = list.CurrentView();
    QApplication::processEvents();
    const QPoint a = items->visualRect(list.Model().index(list.Model().FindRow(u"a.txt"), 0)).center();
    EXPECT_EQ(OpenListMenu(upper, a).toStdString(), "Open-,Cut,Copy,Delete,Rename,Properties");
    // Nothing was selected before the menu opened. Without this selection Cut or Delete would have
    // no item to act on.
    EXPECT_EQ(list.SelectedRows(), std::vector<int>{list.Model().FindRow(u"a.txt")});
    std::vector<std::string> told;
    upper->showMessage = [&](const Base::String& text) { told.push_back(text.ToUtf8()); };
    const auto renameTo = [&](const QString& text) {
        // Always starts from a.txt, which works for both calls because the first rename is refused
        // and leaves the name in place.
        list.EditName(list.Model().FindRow(u"a.txt"));
        auto* editor = items->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // A name that is taken is told in the program's words, and nothing moves.
    renameTo(QStringLiteral("D"));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "There was an error renaming the item:\n\nA file or folder with that name already exists.");
    EXPECT_TRUE(fs::exists(root / "here/a.txt"));
    // Renamed to z.txt, the file moves behind the others.
    renameTo(QStringLiteral("z.txt"));
    EXPECT_TRUE(fs::exists(root / "here/z.txt"));
    // The list is sorted by name, so the last row shows that the item was placed anew and did not
    // just change its text where it stood.
    EXPECT_EQ(list.Model().FindRow(u"z.txt"), list.GetItemCount() - 1);
}

// The File menu's Help tells that there is no help, About shows what the program
// gives it; both through the menu as the user opens it.
TEST_F(DragDropFrameTest, HelpAndAboutAnswerFromTheFileMenu) {
    QStringList seen;
    QTimer watch;
    // The help box can hold the call that opens it, so a timer reads the text and closes the box
    // from inside.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = dynamic_cast<UILib::CMessageBox*>(widget); box != nullptr && box->isVisible()) {
                seen << box->TextLabel()->text();
                box->done(UILib::IDOK);
            }
    });
    watch.start(20);
    QMenu* file = frame->menuBar()->findChild<QMenu*>();
    ASSERT_NE(file, nullptr);
    QStringList entries;
    for (QAction* action : file->actions())
        if (!action->isSeparator())
            entries << action->text() + (action->isEnabled() ? "" : "-");
    // Without an About box to show, its entry is disabled.
    EXPECT_EQ(entries.join(",").toStdString(), "&Help,&About...-,E&xit");
    frame->Action(57667)->trigger();
    // Leaves time for two ticks of the 20 ms timer in case the box is still open after the
    // trigger.
    QTest::qWait(50);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].toStdString(), "There is no help for Quolvex on this computer.");
    int abouts = 0;
    frame->showAbout = [&] { ++abouts; };
    frame->OnCommand(FileBrowserCommands::ID_REFRESH); // the menu's states follow
    EXPECT_TRUE(frame->Action(32789)->isEnabled());
    frame->Action(32789)->trigger();
    EXPECT_EQ(abouts, 1);
}

// Sized as the Tools page opens it, the window stays within the screen with its
// status bar in view; run at display scales 1, 1.5 and 2 as well.
TEST_F(DragDropFrameTest, TheWindowFitsTheScreenItOpensOn) {
    const QRect room = frame->screen()->availableGeometry();
    // Four fifths of the usable area: on 1920x1080 that is 1536x864. The checks after it matter
    // when the window's minimum size is larger than that, as Qt then enlarges it.
    frame->resize(room.size() * 0.8);
    QApplication::processEvents();
    EXPECT_LE(frame->width(), room.width());
    EXPECT_LE(frame->height(), room.height());
    EXPECT_LE(frame->statusBar()->geometry().bottom(), frame->height());
    // Larger than the screen here, and no resizing could bring the lower edge into view.
    EXPECT_LE(frame->minimumSizeHint().height(), room.height());
    // Saving an image does not create folders and would fail without a word.
    std::filesystem::create_directories(QUOLVEX_BINARY_DIR "/Testing/screenshots");
    // The scale is part of the file name, so runs at 1, 1.5 and 2 keep their pictures side by
    // side.
    frame->grab().save(QStringLiteral(QUOLVEX_BINARY_DIR "/Testing/screenshots/file-browser-%1.png")
                           .arg(frame->devicePixelRatio()));
}

// Works until it is cancelled (at most ten seconds).
class EndlessOperation : public ZelvioLib::CFileOperation {
public:
    int PerformEstimation(std::uint64_t& units, ZelvioLib::CDiskSpaceEstimator*) override {
        units = 1;
        return 1;
    }

protected:
    int TryOperation() override {
        // 1000 rounds of 10 ms make the ten seconds. Cancelling is noticed at the next round,
        // about 10 ms later, and the result is 1 either way.
        for (int i = 0; i < 1000 && !IsCanceled(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return 1;
    }
};

TEST_F(DragDropFrameTest, ALostLinkDuringATransferShowsTheLossAndEndsPromptly) {
    // The task is filled by hand, because an endless operation cannot come from a file group. The
    // dialog below gets this same task, which the window reaches through its engine.
    engine->CreateFileOperationTask();
    engine->get_FileOperationTask()->get_Operations()->Add(Base::MakeSmart<EndlessOperation>());
    CTransferProgressDlg dialog(engine->get_FileOperationTask());
    const fs::path logPath = root / "lost.log";
    ASSERT_TRUE(Base::CLog::Instance().Open(Base::String::FromUtf8(logPath.string()).c_str(), 0));
    const HWND hwnd = UILib::CWindowHandles::HandleOf(frame.get());
    // Posted 150 ms after the dialog starts, so the message arrives while the dialog's own event
    // loop is running and the operation is still at work. The window must handle it then and end
    // the transfer.
    QTimer::singleShot(150, [hwnd] { Platform::PostMessage(hwnd, CDragDropFrame::WM_USER_CONNECTION_LOST, 0, 0); });
    // Ends the dialog only when the loss was not handled: then the test fails instead of
    // hanging. Generous, so that a slow sanitizer run does not end it first.
    bool fellBack = false;
    // The dialog is the timer's context object, so the timer is dropped when the dialog is
    // destroyed and cannot call reject on it afterwards.
    QTimer::singleShot(30000, &dialog, [&] {
        fellBack = true;
        dialog.reject();
    });
    dialog.DoModal();
    EXPECT_FALSE(fellBack) << "the dialog did not end on the loss";
    EXPECT_EQ(quits, 1);
    // Stops the test here if nothing was shown, as the lines below read the first message.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0].rfind("The connection with the other computer was lost.", 0), 0u);
    // The user was copying files, not synchronising; the message is in the log as shown.
    EXPECT_NE(messages[0].find("to copy files between your computers"), std::string::npos) << messages[0];
    EXPECT_EQ(messages[0].find("synchronize"), std::string::npos) << messages[0];
    // Closed before the file is read, so that everything logged has been written out, and before
    // TearDown removes the folder.
    Base::CLog::Instance().Close();
    std::ifstream log(logPath);
    const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find("The connection with the other computer was lost."), std::string::npos) << logged;
    // The dialog's end alone is not enough: the worker must have stopped too, well before its ten
    // seconds are over.
    EXPECT_FALSE(engine->get_FileOperationTask()->IsRunning());
}

} // namespace
} // namespace FileBrowserTests
