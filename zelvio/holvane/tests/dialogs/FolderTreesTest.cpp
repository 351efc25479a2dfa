// The folder dialogs' trees as the user first meets them: open at the user's home with
// nothing chosen, and the folders the user opened stay open when the protected folders
// are shown. Without a display.
#include "../OffscreenApp.h"
#include "holvane/HolvaneStrings.h"
#include "holvane/SelectFolderDialog.h"
#include "filebrowser/CFileSystemTreeCtrl.h"
#include "platform/Platform.h"
#include "uilib/ControlName.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/StyledApp.h"
#include "zelviolib/local/CLocalFileSystem.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

Base::String PathOf(const fs::path& path) { return Base::String::FromUtf8(path.string()); }

TEST(FolderTreesTest, TheTreeOpensAtHomeAndKeepsWhatWasOpen) {
    CRecordingApp& app = OffscreenApp<CRecordingApp>();
    Holvane::Strings::Install();
    // In the build tree: the trees never show system folders such as /tmp.
    const fs::path home = fs::current_path() / ("holvane-trees-" + std::to_string(::getpid()));
    fs::create_directories(home / "docs/deep");
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome != nullptr ? oldHome : "";
    ::setenv("HOME", home.c_str(), 1);
    ASSERT_EQ(Platform::CPlatform::InitializePlatform(), 1);
    {
        Base::SmartPtr<ZelvioLib::CLocalFileSystem> fileSystem = new ZelvioLib::CLocalFileSystem();
        CSelectFolderDialog dialog;
        dialog.FileSystem = fileSystem.get();
        dialog.show();
        auto* tree = dialog.findChild<CFileSystemTreeCtrl*>(UILib::ControlName(CSelectFolderDialog::TreeId));
        ASSERT_NE(tree, nullptr);
        const QModelIndex homeNode = tree->FindItemByPath(PathOf(home));
        ASSERT_TRUE(homeNode.isValid());
        EXPECT_TRUE(tree->isExpanded(homeNode));
        EXPECT_TRUE(tree->GetSelectedPath().IsNullOrEmpty());
        EXPECT_EQ(dialog.findChild<QLabel*>(UILib::ControlName(CSelectFolderDialog::TextId))->text(),
                  QStringLiteral("None Selected"));
        // The user opens docs, then shows the protected folders.
        const QModelIndex docs = tree->FindItemByPath(PathOf(home / "docs"));
        ASSERT_TRUE(docs.isValid());
        tree->expand(docs);
        app.answer = UILib::IDYES;
        dialog.findChild<QCheckBox*>(UILib::ControlName(CSelectFolderDialog::ShowProtectedId))->click();
        const QModelIndex docsAfter = tree->FindItemByPath(PathOf(home / "docs"));
        ASSERT_TRUE(docsAfter.isValid());
        EXPECT_TRUE(tree->isExpanded(docsAfter));
        EXPECT_TRUE(tree->FindItemByPath(PathOf(home / "docs/deep")).isValid());
        EXPECT_TRUE(tree->GetSelectedPath().IsNullOrEmpty());
    }
    Platform::CPlatform::UninitializePlatform();
    ::setenv("HOME", savedHome.c_str(), 1);
    fs::remove_all(home);
}

} // namespace
