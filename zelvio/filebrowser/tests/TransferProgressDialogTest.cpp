// The transfer dialog running real file operations between temporary folders, its
// questions, and Cancel while the task is busy or waits for an answer; headless.
#include "filebrowser/CTransferProgressDlg.h"
#include "filebrowser/CUserFileOperation.h"
#include "uilib/MessageBox.h"
#include "uilib/MessageBoxButtons.h"
#include "uilib/MessageBoxTypes.h"
#include "zelviolib/model/CExceptionlessFileSystem.h"
#include "zelviolib/local/CLocalFileSystem.h"

#include <QAbstractButton>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace FileBrowserTests {
namespace {

namespace fs = std::filesystem;
using Task = ZelvioLib::CSyncEngine::CFileOperationTask;

// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// is complete before the next line of a test runs. An existing file is replaced.
void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// One unit of work that needs no disk space.
class TestOperation : public ZelvioLib::CFileOperation {
public:
    int PerformEstimation(std::uint64_t& units, ZelvioLib::CDiskSpaceEstimator*) override {
        units = 1;
        return 1;
    }
};

// Asks one question, then works until it is cancelled (at most ten seconds).
class SlowOperation : public TestOperation {
public:
    // A plain bool is enough here because the test sets it before DoModal starts the task. The
    // other fields are atomic, as the operation writes them while the dialog's event loop is
    // running and the poll timer may read them.
    bool ask = false;
    std::atomic<int> answer{0};
    std::atomic<bool> started{false};
    std::atomic<bool> sawCancel{false};

protected:
    int TryOperation() override {
        started = true;
        if (ask)
            answer = AskQuestion(ZelvioLib::OverwriteFile, u"The file 'x' already exists.");
        // The cancel flag is looked at before each sleep of 10 ms, so a cancel ends the loop
        // within about one step.
        for (int i = 0; i < 1000 && !IsCanceled(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Asked again after the loop, this tells a cancelled run from one that used up its steps.
        // The operation returns 1 in both cases, so its result alone would not show the
        // difference.
        sawCancel = IsCanceled() != 0;
        return 1;
    }
};

// Fails its first attempt and succeeds when tried again.
class FlakyOperation : public TestOperation {
public:
    int attempts = 0;

protected:
    // The counter is raised before the comparison: the first attempt gives 1 > 1, a failure, and
    // the second 2 > 1, a success. The error text is set both times but matters for the failed
    // attempt.
    int TryOperation() override {
        errorText = u"The file 'y' could not be read.";
        return ++attempts > 1;
    }
};

class TransferProgressDialogTest : public ::testing::Test {
protected:
    // The process id keeps test processes running side by side out of each other's folders.
    // Removing the folder first clears what an aborted run with the same id may have left.
    void SetUp() override {
        root = fs::temp_directory_path() / ("transfer-dialog-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "src");
        fs::create_directories(root / "dst");
    }
    void TearDown() override { fs::remove_all(root); }

    // Queues a drop of the given entries of src onto dst, as the frame does.
    Base::SmartPtr<Task> CopyTask(const std::vector<std::string>& files, const std::vector<std::string>& dirs) {
        auto fileList = Base::MakeSmart<Base::List<Base::String>>();
        auto dirList = Base::MakeSmart<Base::List<Base::String>>();
        for (const std::string& f : files)
            fileList->Add(Base::String::FromUtf8((root / "src" / f).string()));
        for (const std::string& d : dirs)
            dirList->Add(Base::String::FromUtf8((root / "src" / d).string()));
        auto operation = Base::MakeSmart<CUserFileOperation>();
        operation->set_FileGroup(Base::MakeSmart<CFileGroup>(fileList, dirList, wrapped.get()));
        operation->set_DirectoryLocation(
            Base::MakeSmart<CDirectoryLocation>(Base::String::FromUtf8((root / "dst").string()), wrapped.get()));
        // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in
        // a function that returns a task.
        EXPECT_EQ(operation->Validate(), 1);
        // This has to follow Validate, which decides the type itself.
        operation->set_Type(OperationCopy); // one volume would make it a move
        // The engine keeps the task it creates. The lines below fetch that same task, fill it in
        // the order the operations were built and hand it to the dialog.
        engine->CreateFileOperationTask();
        auto operations = operation->GetFileOperations();
        EXPECT_TRUE(operations);
        for (const auto& op : *operations)
            engine->get_FileOperationTask()->get_Operations()->Add(op);
        return engine->get_FileOperationTask();
    }

    // Wraps one hand-made operation in a new task, without a file group or Validate, so a test can
    // control how the operation behaves.
    Base::SmartPtr<Task> TaskOf(Base::SmartPtr<ZelvioLib::CFileOperation> op) {
        engine->CreateFileOperationTask();
        engine->get_FileOperationTask()->get_Operations()->Add(op);
        return engine->get_FileOperationTask();
    }

    bool SameTrees() const {
        // diff -r exits with 0 just when both trees have the same names and contents, so an extra
        // entry in dst counts as a difference too.
        const std::string command = "diff -r '" + (root / "src").string() + "' '" + (root / "dst").string() + "'";
        return std::system(command.c_str()) == 0;
    }

    fs::path root;
    Base::SmartPtr<ZelvioLib::CSyncEngine> engine = Base::MakeSmart<ZelvioLib::CSyncEngine>();
    Base::SmartPtr<ZelvioLib::CLocalFileSystem> local{new ZelvioLib::CLocalFileSystem()};
    // Declared after local, because members are initialized in order of declaration and this one
    // is built from it.
    Base::SmartPtr<ZelvioLib::CExceptionlessFileSystem> wrapped{new ZelvioLib::CExceptionlessFileSystem(local)};
};

TEST_F(TransferProgressDialogTest, CopiesAFolderTreeAndEndsWithOk) {
    Write(root / "src/a.txt", "alpha");
    Write(root / "src/D/b.bin", std::string(300000, 'b'));
    Write(root / "src/D/E/c.txt", "gamma");
    CTransferProgressDlg dialog(CopyTask({"a.txt"}, {"D"}));
    int boxes = 0;
    // No box is expected. Should one appear, the answer Cancel keeps the test from hanging and the
    // count shows it.
    dialog.runBox = [&](UILib::CMessageBox&) { return ++boxes, UILib::IDCANCEL; };
    EXPECT_EQ(dialog.DoModal(), UILib::IDOK);
    EXPECT_EQ(boxes, 0);
    EXPECT_FALSE(dialog.IsMarquee());
    EXPECT_TRUE(SameTrees());
}

TEST_F(TransferProgressDialogTest, AChosenLinkIsPassedOverWithANoticeNotAnError) {
    Write(root / "src/real/file.txt", "inside");
    // The link's target is relative to the link's own folder, so it leads to src/real.
    fs::create_directory_symlink("real", root / "src/shortcut");
    CTransferProgressDlg dialog(CopyTask({"shortcut"}, {}));
    std::vector<std::pair<std::string, int>> boxes;
    // The box is opened without waiting for a user, so its text and icon can be read, and is then
    // closed by hand with OK.
    dialog.runBox = [&](UILib::CMessageBox& box) {
        box.OpenBox();
        boxes.emplace_back(box.TextLabel()->text().toStdString(), box.GetIconId());
        box.done(UILib::IDOK);
        return UILib::IDOK;
    };
    EXPECT_EQ(dialog.DoModal(), UILib::IDOK);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].first.find("shortcut"), std::string::npos) << boxes[0].first;
    EXPECT_EQ(boxes[0].second, UILib::MessageBoxButtons::IconForType(UILib::MB_ICONINFORMATION));
    // symlink_status looks at the link itself. A link copied to dst would point to dst/real, which
    // does not exist, so a check that follows links would report it as absent even if it had been
    // copied.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "dst/shortcut")));
    // Any other report stays an error.
    EXPECT_FALSE(CTransferProgressDlg::CUIErrorHandler::IsLinkNotice(u"The file 'y' could not be read."));
    EXPECT_FALSE(CTransferProgressDlg::CUIErrorHandler::IsLinkNotice(nullptr));
}

// There are three conflicts: the files a.txt and b.txt, and the folder D. The first ticked answer
// also settles b.txt, but an existing folder is another type of question and is asked about once
// more, which makes two boxes, not three or one.
TEST_F(TransferProgressDialogTest, ARepeatedAnswerIsKeptPerQuestionType) {
    for (const char* name : {"a.txt", "b.txt"}) {
        Write(root / "src" / name, std::string("new ") + name);
        Write(root / "dst" / name, "old");
    }
    Write(root / "src/D/c.txt", "gamma");
    Write(root / "dst/D/old.txt", "kept");
    CTransferProgressDlg dialog(CopyTask({"a.txt", "b.txt"}, {"D"}));
    int asked = 0;
    dialog.runBox = [&](UILib::CMessageBox& box) {
        ++asked;
        EXPECT_EQ(box.CheckBoxText.ToUtf8(), "Repeat my answer for all other conflicts");
        box.CheckBoxState = 1;
        return UILib::IDYES;
    };
    EXPECT_EQ(dialog.DoModal(), UILib::IDOK);
    // One box for both existing files, one for the existing folder.
    EXPECT_EQ(asked, 2);
    // old.txt has no counterpart in src, so diff would report it. With it gone, equal trees show
    // that both "old" files were overwritten and that c.txt arrived in the existing folder.
    fs::remove(root / "dst/D/old.txt");
    EXPECT_TRUE(SameTrees());
}

// One failure leads to one prompt, and Try Again runs the same operation object a second time. The
// test keeps its own pointer to the operation so it can read the count after the dialog has ended.
TEST_F(TransferProgressDialogTest, AnErrorPromptAnsweredTryAgainRetries) {
    auto op = Base::MakeSmart<FlakyOperation>();
    CTransferProgressDlg dialog(TaskOf(op));
    int prompts = 0;
    dialog.runBox = [&](UILib::CMessageBox&) { return ++prompts, UILib::IDTRYAGAIN; };
    EXPECT_EQ(dialog.DoModal(), UILib::IDOK);
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(op->attempts, 2);
}

// The Cancel button clicked: the dialog says it is cancelling, with the button
// disabled, and ends once the task has stopped. Its picture goes to the screenshots.
TEST_F(TransferProgressDialogTest, CancelDuringASlowOperationStopsItBeforeItEnds) {
    auto op = Base::MakeSmart<SlowOperation>();
    CTransferProgressDlg dialog(TaskOf(op));
    // Clicked once the operation runs: a cancel before it begins would skip it.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
        if (!op->started)
            return;
        poll.stop();
        QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    });
    // Started before DoModal, which blocks this function. The timeouts are delivered by the
    // dialog's own event loop, so the click arrives while the operation is working.
    poll.start(20);
    EXPECT_EQ(dialog.DoModal(), UILib::IDCANCEL);
    EXPECT_EQ(dialog.StatusLabel()->text().toStdString(), "Cancelling...");
    EXPECT_FALSE(dialog.CancelButton()->isEnabled());
    // QPixmap::save does not create missing folders, so the folder has to exist first.
    fs::create_directories(QUOLVEX_BINARY_DIR "/Testing/screenshots");
    dialog.grab().save(QStringLiteral(QUOLVEX_BINARY_DIR "/Testing/screenshots/transfer-cancelling.png"));
    // Uncancelled, the operation runs its thousand steps out and never sees the cancel.
    EXPECT_TRUE(op->sawCancel);
    // DoModal may return only after the task has stopped, or the task could go on using a dialog
    // that is being destroyed.
    EXPECT_FALSE(engine->get_FileOperationTask()->IsRunning());
}

// The operation waits in AskQuestion until the box is answered. Cancelling the transfer has to
// release that wait with the answer Cancel, after which the operation's loop finds the cancel flag
// set and ends.
TEST_F(TransferProgressDialogTest, CancelWhileAQuestionIsOpenAnswersItAsCancelled) {
    auto op = Base::MakeSmart<SlowOperation>();
    op->ask = true;
    CTransferProgressDlg dialog(TaskOf(op));
    int boxes = 0;
    dialog.runBox = [&](UILib::CMessageBox& box) {
        ++boxes;
        // The window closes under the open box (the frame is closing).
        QTimer::singleShot(100, &dialog, [&] { dialog.CancelTransfer(); });
        // The real box runs an event loop of its own, and the timer set above fires inside it. The
        // box returns because the transfer was cancelled, not because a button was clicked.
        return box.DoModal();
    };
    EXPECT_EQ(dialog.DoModal(), UILib::IDCANCEL);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(op->answer, ZelvioLib::Cancel);
    EXPECT_TRUE(op->sawCancel);
}

} // namespace
} // namespace FileBrowserTests
