// The drop rules and the list over this PC's real file system, in a temporary folder.
#include "filebrowser/CFileSystemListModel.h"
#include "filebrowser/CUserFileOperation.h"
#include "zelviolib/model/CExceptionlessFileSystem.h"
#include "zelviolib/sync/CFolderFilter.h"
#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/model/CStagingNames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace FileBrowserTests {
namespace {

namespace fs = std::filesystem;

// Each test works in its own new folder holding A/B, Target, x.txt and a link in Target that leads
// to A. Everything lies in one temporary folder, which is why drops between these places count as
// moves.
class LocalFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "filebrowser-XXXXXX").string();
        // mkdtemp writes the final name over the X's in the string itself, so pattern must be
        // writable and root can be set only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        fs::create_directories(root / "A" / "B");
        fs::create_directories(root / "Target");
        std::ofstream(root / "x.txt") << "x";
        // A link inside Target that leads back to A: dropping A "into Target/link"
        // would be dropping it into its own tree.
        fs::create_directory_symlink(root / "A", root / "Target" / "linkToA");
    }
    // remove_all deletes a symbolic link itself and does not follow it, so linkToA does not lead
    // it into A a second time.
    void TearDown() override { fs::remove_all(root); }

    Base::String Path(const std::string& relative) const {
        return Base::String::FromUtf8((root / relative).string());
    }
    // Builds the operation a drop would make, with names relative to root. It does not validate,
    // so the caller calls Validate and then reads the type or the file operations.
    Base::SmartPtr<CUserFileOperation> Drop(std::initializer_list<std::string> files,
                                            std::initializer_list<std::string> dirs, const std::string& to) {
        auto fileList = Base::MakeSmart<Base::List<Base::String>>();
        auto dirList = Base::MakeSmart<Base::List<Base::String>>();
        for (const std::string& f : files)
            fileList->Add(Path(f));
        for (const std::string& d : dirs)
            dirList->Add(Path(d));
        auto operation = Base::MakeSmart<CUserFileOperation>();
        operation->set_FileGroup(Base::MakeSmart<CFileGroup>(fileList, dirList, wrapped.get()));
        operation->set_DirectoryLocation(Base::MakeSmart<CDirectoryLocation>(Path(to), wrapped.get()));
        return operation;
    }

    fs::path root;
    Base::SmartPtr<ZelvioLib::CLocalFileSystem> local{new ZelvioLib::CLocalFileSystem()};
    // Must stay below local: members are initialized in the order of their declaration, and this
    // one is built from local.
    Base::SmartPtr<ZelvioLib::CExceptionlessFileSystem> wrapped{new ZelvioLib::CExceptionlessFileSystem(local)};
};

TEST_F(LocalFolderTest, OneVolumeMovesAndALinkIntoTheOwnTreeIsRefused) {
    auto move = Drop({"x.txt"}, {"A"}, "Target");
    EXPECT_EQ(move->Validate(), 1);
    EXPECT_EQ(move->get_Type(), OperationMove);
    auto operations = move->GetFileOperations();
    ASSERT_TRUE(operations);
    // One operation for each dragged item, x.txt and A; the folder B inside A is not counted
    // separately.
    EXPECT_EQ(operations->get_Count(), 2);

    // The text of the target path does not begin with that of A, so only resolving the link shows
    // that the folder would land in itself.
    auto intoItself = Drop({}, {"A"}, "Target/linkToA");
    EXPECT_EQ(intoItself->Validate(), 0);
    auto deeper = Drop({}, {"A"}, "Target/linkToA/B");
    EXPECT_EQ(deeper->Validate(), 0);
    // The root of the volume is never dragged.
    auto rootDrag = Base::MakeSmart<CUserFileOperation>();
    auto dirs = Base::MakeSmart<Base::List<Base::String>>();
    dirs->Add(u"/");
    rootDrag->set_FileGroup(Base::MakeSmart<CFileGroup>(Base::MakeSmart<Base::List<Base::String>>(), dirs, wrapped.get()));
    rootDrag->set_DirectoryLocation(Base::MakeSmart<CDirectoryLocation>(Path("Target"), wrapped.get()));
    EXPECT_EQ(rootDrag->Validate(), 0);
}

TEST_F(LocalFolderTest, TheListNeverShowsStagingNames) {
    const std::string staging =
        ZelvioLib::CStagingNames::MakeName(ZelvioLib::CStagingNames::Kind::Part).ToUtf8();
    std::ofstream(root / staging) << "partial";
    // This entry is expected in the list, so the absence of the staging file cannot be put down to
    // a rule that hides names with a leading dot.
    fs::create_directory(root / ".hidden");
    CFileSystemListModel model;
    ASSERT_TRUE(model.Initialize(wrapped.get()));
    model.set_FolderFilter(new ZelvioLib::CFolderFilter); // hidden entries shown too
    // The filter has to be in place before this call fills the list.
    ASSERT_TRUE(model.ShowFolder(Path("")));
    std::vector<std::string> names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.push_back(model.GetItem(row)->get_FileInfo()->get_Name().ToUtf8());
    // Only direct children are listed, so B and linkToA do not appear. The comparison is exact, so
    // a staging name would fail it as a fifth entry.
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "A", "Target", "x.txt"}));
}

} // namespace
} // namespace FileBrowserTests
