/*
 * Runs CFileInfo, CFolder and the helpers of the file system interface against FakeFileSystem,
 * whose fields set what it answers (expansion, subFolders) and record what it was asked
 * (listedPath). The tests start with constructor checks and plain values, go on to queries derived
 * from one lower call, and end with folder listing, where CFolder turns the names it is given into
 * child folders. A fake is built anew in each test that needs one, so no state passes between
 * them.
 */
#include "FakeFileSystem.h"

#include "base/Exception.h"
#include "zelviolib/model/CFolder.h"

#include <gtest/gtest.h>

namespace ZelvioLibTests {
namespace {

// Exceptions here are thrown as pointers, so the handler owns the object and copies the message
// before deleting it. A call that throws nothing gives a null string, which then fails the
// caller's comparison.
template <class Call>
Base::String ArgumentNullMessage(Call&& call) {
    try {
        call();
    } catch (Base::ArgumentNullException* e) {
        Base::String message = e->Message;
        delete e;
        return message;
    }
    return Base::String::Null();
}

TEST(FileModel, ArgumentChecksNameTheArgument) {
    FakeFileSystem fs;
    EXPECT_EQ(ArgumentNullMessage([] { CFileInfo(nullptr, 0, {}, {}, {}, 0); }), u"Argument name is NULL");
    // Both arguments are null and the path is the one named, so it is checked first.
    EXPECT_EQ(ArgumentNullMessage([] { CFolder(nullptr, nullptr); }), u"Argument DirFullPath is NULL");
    EXPECT_EQ(ArgumentNullMessage([] { CFolder(u"/x", nullptr); }), u"Argument FileSystem is NULL");
}

TEST(FileModel, FileInfoKeepsFieldsInOrder) {
    // The size needs more than 32 bits; cut short, it would read back as 0x23456789. Six different
    // time halves expose any swap.
    const CFileInfo info(u"a\\b:c", 0x123456789ULL, FILETIME{1, 2}, FILETIME{3, 4}, FILETIME{5, 6}, 0x21);
    EXPECT_EQ(info.get_Name(), u"a\\b:c");
    EXPECT_EQ(info.get_Size(), 0x123456789ULL);
    EXPECT_EQ(info.get_LastWriteTime().dwHighDateTime, 2u);
    EXPECT_EQ(info.get_LastAccessTime().dwLowDateTime, 3u);
    EXPECT_EQ(info.get_CreationTime().dwHighDateTime, 6u);
    EXPECT_EQ(info.get_Attributes(), 0x21u);
}

TEST(FileModel, FileExistsIsOneAttributeQuery) {
    FakeFileSystem fs;
    EXPECT_EQ(fs.FileExists(u"/f"), TRUE); // archive bit only
    struct FolderFs : FakeFileSystem {
        DWORD GetFileAttributes_(const char16_t*) override { return FILE_ATTRIBUTE_DIRECTORY; }
    } folder;
    EXPECT_EQ(folder.FileExists(u"/d"), FALSE);
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included.
    struct MissingFs : FakeFileSystem {
        DWORD GetFileAttributes_(const char16_t*) override { return INVALID_FILE_ATTRIBUTES; }
    } missing;
    EXPECT_EQ(missing.FileExists(u"/m"), FALSE);
}

TEST(FileModel, ComputerNameIsEmptyWhenNotExpanded) {
    FakeFileSystem fs;
    EXPECT_EQ(fs.GetComputerName(), u""); // "%COMPUTERNAME%" came back as written
    EXPECT_FALSE(fs.GetComputerName().IsNull());
    fs.expansion = Base::String::Null();
    EXPECT_EQ(fs.GetComputerName(), u"");
    fs.expansion = u"workstation";
    EXPECT_EQ(fs.GetComputerName(), u"workstation");
}

TEST(FileModel, FolderNameAndSubFoldersOnTheSameFileSystem) {
    FakeFileSystem fs;
    fs.subFolders = Base::MakeSmart<IFileSystem::FileInfoList>();
    for (const char16_t* name : {u"2020", u"My Music", u"Other"})
        fs.subFolders->Add(FakeFileSystem::Folder(name));
    CFolder folder(u"/data/photos", &fs);
    EXPECT_EQ(folder.get_Name(), u"photos");

    auto excluded = Base::MakeSmart<CFolder::NameList>();
    // Lower case against the listed "My Music": exclusion ignores case, leaving two of three
    // folders.
    excluded->Add(u"my music");
    folder.set_ExcludedSubfolders(excluded);
    auto subFolders = folder.GetSubFolders();
    ASSERT_FALSE(subFolders.IsNull());
    EXPECT_EQ(fs.listedPath, u"/data/photos");
    ASSERT_EQ(subFolders->get_Count(), 2);
    EXPECT_EQ(subFolders->get_Item(0)->get_DirFullPath(), u"/data/photos/2020");
    EXPECT_EQ(subFolders->get_Item(0)->get_Name(), u"2020");
    EXPECT_EQ(subFolders->get_Item(0)->get_FileSystem(), &fs);
    // A child does not inherit its parent's exclusions.
    EXPECT_TRUE(subFolders->get_Item(0)->get_ExcludedSubfolders().IsNull());
    EXPECT_EQ(subFolders->get_Item(1)->get_DirFullPath(), u"/data/photos/Other");
}

TEST(FileModel, UnreadableFolderIsNullNotEmpty) {
    FakeFileSystem fs;
    // With subFolders unset the listing is null, meaning unreadable; an empty list means no
    // subfolders.
    CFolder folder(u"/gone", &fs);
    EXPECT_TRUE(folder.GetSubFolders().IsNull());
    EXPECT_TRUE(folder.GetFiles().IsNull());
    fs.subFolders = Base::MakeSmart<IFileSystem::FileInfoList>();
    auto empty = folder.GetSubFolders();
    ASSERT_FALSE(empty.IsNull());
    EXPECT_EQ(empty->get_Count(), 0);
}

} // namespace
} // namespace ZelvioLibTests
