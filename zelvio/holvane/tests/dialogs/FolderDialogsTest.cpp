// The folder dialogs without a display: what OK refuses, in which order, and what it
// hands back; the protected folders appear only after the warning is accepted.
#include "../OffscreenApp.h"
#include "PrivateMounts.h"
#include "holvane/HolvaneStrings.h"
#include "holvane/SelectFolderDialog.h"
#include "holvane/SelectFoldersDialog.h"
#include "filebrowser/CFileSystemTreeCtrl.h"
#include "platform/Platform.h"
#include "uilib/ApplicationResources.h"
#include "uilib/ControlName.h"
#include "uilib/FlatButton.h"
#include "uilib/MessageBox.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/QtText.h"
#include "uilib/StyledApp.h"
#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/model/CExceptionlessFileSystem.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace Holvane::Strings;

namespace {

using RecordingApp = CRecordingApp;

// The fixture keeps this reference in its first member, so the application exists before a test
// creates a widget.
RecordingApp& App() { return OffscreenApp<RecordingApp>(); }

class FolderDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.messages.clear();
        // No is the answer unless a test changes it, so protected folders stay hidden by default.
        app.answer = UILib::IDNO;
        Holvane::Strings::Install();
        fs::create_directories(home / "pick");
        const char* oldHome = std::getenv("HOME");
        // Copied into a string because the setenv below may invalidate the pointer that getenv
        // returned.
        savedHome = oldHome != nullptr ? oldHome : "";
        ::setenv("HOME", home.c_str(), 1);
        ASSERT_EQ(Platform::CPlatform::InitializePlatform(), 1);
        // Created after the platform is initialised; TearDown releases it before the platform
        // goes, in the reverse order.
        fileSystem = new ZelvioLib::CLocalFileSystem();
    }
    void TearDown() override {
        fileSystem = nullptr;
        Platform::CPlatform::UninitializePlatform();
        ::setenv("HOME", savedHome.c_str(), 1);
        fs::remove_all(home);
    }
    template <class T>
    static T* Control(QWidget* dialog, UINT id) {
        // The ID gives the object name and T the type. If either does not match, the result is
        // null, so the tests assert the controls they depend on.
        return dialog->findChild<T*>(UILib::ControlName(id));
    }
    // Selects the folder in the tree, then presses OK; the new message boxes.
    std::vector<UINT> PressOk(QDialog& dialog, CFileSystemTreeCtrl* tree, const Base::String& path) {
        app.messages.clear();
        // An empty path stands for no selection at all, which is done by clearing the tree's
        // current index.
        if (path.IsNullOrEmpty())
            tree->setCurrentIndex(QModelIndex());
        else
            tree->SelectPath(path);
        // Calls the dialog's own check directly, without the button. A refusal shows up as a
        // recorded message, an accepted choice as an empty list.
        dialog.accept();
        return app.messages;
    }

    RecordingApp& app = App(); // before any widget
    // The trees show the user's own folders wherever the home lies, in a system folder
    // such as /tmp as well.
    fs::path home = fs::temp_directory_path() / ("holvane-folders-" + std::to_string(::getpid()));
    std::string savedHome;
    Base::SmartPtr<ZelvioLib::CLocalFileSystem> fileSystem;
};

// The same dialog goes through each refusal in turn and then accepts, which shows that a refusal
// leaves it usable.
TEST_F(FolderDialogsTest, OneFolderIsRefusedUntilItIsSafeAndThenHandedBack) {
    CSelectFolderDialog dialog;
    dialog.FileSystem = fileSystem.get();
    dialog.show();
    auto* tree = Control<CFileSystemTreeCtrl>(&dialog, CSelectFolderDialog::TreeId);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(PressOk(dialog, tree, u""), std::vector<UINT>{IDS_SELECT_A_FOLDER});
    EXPECT_EQ(PressOk(dialog, tree, u"/"), std::vector<UINT>{IDS_FOLDER_SYSTEM_DISK});
    // The programs' folder is out of sight until the user accepts the warning, and
    // even then it is not a folder to use.
    ASSERT_TRUE(fs::is_directory("/opt"));
    tree->SelectPath(u"/opt");
    // Selecting a hidden folder does not take effect, so the path read back is a different one.
    EXPECT_NE(tree->GetSelectedPath(), Base::String(u"/opt"));
    auto* showProtected = Control<QCheckBox>(&dialog, CSelectFolderDialog::ShowProtectedId);
    app.answer = UILib::IDYES;
    // The refusal of "/" is still recorded, and the next comparison expects the warning alone.
    app.messages.clear();
    showProtected->click();
    EXPECT_EQ(app.messages, std::vector<UINT>{IDS_QUERY_SHOW_PROTECTED});
    // Showing the protected folders drops the selection, and the label says so.
    EXPECT_EQ(Control<QLabel>(&dialog, CSelectFolderDialog::TextId)->text(), QStringLiteral("None Selected"));
    // Now /opt can be selected, so the refusal comes from the check on OK and no longer from the
    // folder being out of sight.
    EXPECT_EQ(PressOk(dialog, tree, u"/opt"), std::vector<UINT>{IDS_FOLDER_UNSAFE});
    EXPECT_TRUE(dialog.Folder.IsNullOrEmpty());
    EXPECT_NE(dialog.result(), QDialog::Accepted);

    const Base::String pick = Base::String::FromUtf8((home / "pick").string());
    EXPECT_TRUE(PressOk(dialog, tree, pick).empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Folder, pick);
    EXPECT_EQ(Control<QLabel>(&dialog, CSelectFolderDialog::TextId)->text(), UILib::ToQString(pick));
}

TEST_F(FolderDialogsTest, APairIsCheckedLocalSideFirstAndProtectedFoldersStayHiddenOnNo) {
    CSelectFoldersDialog dialog;
    dialog.LocalFileSystem = fileSystem.get();
    // Both sides use the same file system, so the sides differ just in the selected folder and in
    // the message they give.
    dialog.RemoteFileSystem = fileSystem.get();
    dialog.show();
    auto* local = Control<CFileSystemTreeCtrl>(&dialog, CSelectFoldersDialog::LocalTreeId);
    auto* remote = Control<CFileSystemTreeCtrl>(&dialog, CSelectFoldersDialog::RemoteTreeId);
    ASSERT_TRUE(local != nullptr && remote != nullptr);
    auto* showProtected = Control<QCheckBox>(&dialog, CSelectFoldersDialog::ShowProtectedId);
    showProtected->click();
    EXPECT_EQ(app.messages, std::vector<UINT>{IDS_QUERY_SHOW_PROTECTED});
    // The click ticks the box first; the answer No from SetUp makes the dialog take the tick back.
    EXPECT_FALSE(showProtected->isChecked());

    const Base::String pick = Base::String::FromUtf8((home / "pick").string());
    remote->SelectPath(u"/");
    // Both sides stand on "/" here, yet one message comes: the check stops at the local side. With
    // the local side put right, the next call reaches the remote one.
    EXPECT_EQ(PressOk(dialog, local, u"/"), std::vector<UINT>{IDS_LOCAL_SYSTEM_DISK});
    EXPECT_EQ(PressOk(dialog, local, pick), std::vector<UINT>{IDS_REMOTE_SYSTEM_DISK});
    remote->SelectPath(pick);
    EXPECT_TRUE(PressOk(dialog, local, pick).empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.LocalFolder, pick);
    EXPECT_EQ(dialog.RemoteFolder, pick);
}

// A folder the user cannot write (a read-only mount: root cannot write it either) on
// either PC is refused when OK is clicked, with the folder and the reason, this PC's
// side first; the probe leaves nothing behind.
TEST_F(FolderDialogsTest, AFolderTheUserCannotWriteOnEitherPcIsRefusedWithTheReason) {
    fs::create_directories(home / "locked");
    ZelvioLibTests::PrivateMounts mounts;
    // Permission bits do not stop root, so root needs a read-only mount. For other users the comma
    // expression removes the write bit and yields false, so the block below is entered only when
    // root could not get its mount.
    if (::geteuid() == 0 ? !mounts.ReadOnly((home / "locked").string())
                         : (fs::permissions(home / "locked", fs::perms::owner_read | fs::perms::owner_exec), false)) {
        // A skipped test is easily overlooked on a build server, so there the missing mount counts
        // as a failure.
        if (std::getenv("CI") != nullptr && std::string(std::getenv("CI")) == "true")
            FAIL() << "no read-only mount";
        GTEST_SKIP() << "no read-only mount";
    }
    // The other PC's folders come as the selection page hands them: errors as values.
    Base::SmartPtr<ZelvioLib::IFileSystem> remoteFs = new ZelvioLib::CExceptionlessFileSystem(fileSystem.get());
    CSelectFoldersDialog dialog;
    dialog.LocalFileSystem = fileSystem.get();
    dialog.RemoteFileSystem = remoteFs.get();
    dialog.show();
    auto* local = Control<CFileSystemTreeCtrl>(&dialog, CSelectFoldersDialog::LocalTreeId);
    auto* remote = Control<CFileSystemTreeCtrl>(&dialog, CSelectFoldersDialog::RemoteTreeId);
    auto* ok = Control<UILib::CFlatButton>(&dialog, 1);
    ASSERT_TRUE(local != nullptr && remote != nullptr && ok != nullptr);
    const Base::String pick = Base::String::FromUtf8((home / "pick").string());
    const Base::String locked = Base::String::FromUtf8((home / "locked").string());
    const std::string reason = " (Read-only file system)";
    // One row for each side, and between them one with both sides locked, which must name this
    // computer.
    struct Case {
        Base::String local, remote;
        std::string text;
    } cases[] = {
        {locked, pick, "Cannot write to '" + locked.ToUtf8() + "' on this computer." + reason},
        {locked, locked, "Cannot write to '" + locked.ToUtf8() + "' on this computer." + reason},
        {pick, locked, "Cannot write to '" + locked.ToUtf8() + "' on the connected computer." + reason},
    };
    for (const Case& c : cases) {
        local->SelectPath(c.local);
        remote->SelectPath(c.remote);
        // Cleared for each case, so the count below belongs to this click alone.
        app.texts.clear();
        QTest::mouseClick(ok, Qt::LeftButton);
        // One box even when both folders are locked. It is an assertion because the next line
        // reads the first entry.
        ASSERT_EQ(app.texts.size(), 1u) << c.text;
        const std::string text = Base::String(app.texts[0].c_str()).ToUtf8();
        // rfind with position 0 tests for a prefix, so the message may go on after the reason.
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
        EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open for another choice";
        EXPECT_NE(dialog.result(), QDialog::Accepted);
    }
    // The box as the user reads it, in the program's styles, for the screenshots.
    {
        if (UILib::CApplicationResources::Instance().FlatButtonStyle.IsNull())
            UILib::CApplicationResources::Instance().CreateStyles();
        // Shows the text that the last case left, the one about the connected computer. The list
        // must therefore not be cleared before this block.
        UILib::CMessageBox box(&dialog, app.texts[0].c_str(), nullptr, UILib::MB_OK | UILib::MB_ICONERROR, 0);
        // Started before DoModal, which blocks until the box is closed. After 200 ms the box is
        // drawn into an image, and done then ends the loop.
        QTimer::singleShot(200, &box, [&box] {
            fs::create_directories(QUOLVEX_BINARY_DIR "/Testing/screenshots");
            box.grab().save(QStringLiteral(QUOLVEX_BINARY_DIR "/Testing/screenshots/sync-folder-not-writable.png"));
            box.done(UILib::IDOK);
        });
        box.DoModal();
    }
    // The dialog has refused three times by now and must still accept a good pair.
    local->SelectPath(pick);
    remote->SelectPath(pick);
    app.texts.clear();
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(app.texts.empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.LocalFolder, pick);
    EXPECT_EQ(dialog.RemoteFolder, pick);
    // Both sides chose this folder, so one look covers the probes of both.
    EXPECT_TRUE(fs::is_empty(home / "pick")) << "the probe is gone";
    if (::geteuid() != 0)
        fs::permissions(home / "locked", fs::perms::owner_all);
}

} // namespace
