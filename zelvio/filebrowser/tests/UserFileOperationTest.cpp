// Drop and paste decisions, drop effects and the operations built from them, over
// in-memory file systems (two PCs, several volumes) and a real temporary folder.
#include "MemoryFileSystem.h"
#include "filebrowser/CUserFileOperation.h"
#include "zelviolib/operations/CCopyDirectoryOperation.h"
#include "zelviolib/operations/CCopyFileParallelOperation.h"
#include "zelviolib/operations/CDeleteDirectoryOperation.h"
#include "zelviolib/operations/CDeleteFileOperation.h"
#include "zelviolib/operations/CMoveDirectoryOperation.h"
#include "zelviolib/operations/CMoveFileOperation.h"

#include <gtest/gtest.h>

#include <vector>

namespace FileBrowserTests {
namespace {

// No paths give an empty list, never a null one, which CFileGroup would refuse with an exception.
template <class Paths>
Base::SmartPtr<Base::List<Base::String>> PathList(const Paths& paths) {
    auto list = Base::MakeSmart<Base::List<Base::String>>();
    for (const char16_t* path : paths)
        list->Add(path);
    return list;
}

using Names = std::vector<const char16_t*>;

// A null destination leaves the location unset, as the delete tests need, and to is then not used.
// Neither Validate nor set_Type is called here, so the caller settles the type before asking for
// operations.
Base::SmartPtr<CUserFileOperation> Operation(IFileSystem* from, const Names& files, const Names& dirs, IFileSystem* to,
                                             const char16_t* destination) {
    auto operation = Base::MakeSmart<CUserFileOperation>();
    operation->set_FileGroup(Base::MakeSmart<CFileGroup>(PathList(files), PathList(dirs), from));
    if (destination != nullptr)
        operation->set_DirectoryLocation(Base::MakeSmart<CDirectoryLocation>(destination, to));
    return operation;
}

// One PC with the volumes "/" and "/mnt/e", and the other PC.
class UserFileOperationTest : public ::testing::Test {
protected:
    // Both PCs get the same folders and files, so a different outcome between them comes from
    // which file system is passed and not from what it holds. /mnt/e lies below the other volume's
    // root "/", so a path such as /mnt/e/y.txt starts with both roots and must be counted to the
    // longer one. /AB is there because its name begins with that of /A.
    void SetUp() override {
        for (MemoryFileSystem* fs : {&here, &there}) {
            fs->drives = {{u"/", DRIVE_FIXED}, {u"/mnt/e", DRIVE_FIXED}};
            for (const char16_t* folder : {u"/mnt", u"/mnt/e", u"/mnt/e/Target", u"/A", u"/A/B", u"/A/B/C", u"/AB",
                                           u"/Data", u"/Target", u"/Source"})
                fs->AddFolder(folder);
            fs->AddFile(u"/x.txt", 5);
            fs->AddFile(u"/mnt/e/y.txt", 7);
            fs->AddFile(u"/Source/f.txt", 3);
        }
    }
    MemoryFileSystem here;
    MemoryFileSystem there;
};

// The result and the type have to be read together. A result of 0 comes with OperationSameFolder
// when there is nothing to do, and with OperationUndefined when the drop is refused.
TEST_F(UserFileOperationTest, ValidateTable) {
    struct Case {
        std::vector<const char16_t*> files;
        std::vector<const char16_t*> dirs;
        bool otherPc;
        const char16_t* destination;
        int result;
        int type;
    };
    // Whether a folder lies inside another depends on whole path parts. "/A/B" goes on after "/A"
    // with a slash and is inside it, while "/AB" goes on with a letter and is a sibling. A slash
    // at the end of the destination changes nothing, so "/A/" is still the parent of "/A/B".
    const Case cases[] = {
        // The sources' own folder: nothing to do, shown as a move.
        {{u"/Source/f.txt"}, {}, false, u"/Source", 0, OperationSameFolder},
        {{}, {u"/A/B"}, false, u"/A", 0, OperationSameFolder},
        {{}, {u"/A/B"}, false, u"/A/", 0, OperationSameFolder},
        // A folder onto itself, into its own sub-folder or deeper: refused.
        {{}, {u"/A"}, false, u"/A", 0, OperationUndefined},
        {{}, {u"/A"}, false, u"/A/B", 0, OperationUndefined},
        {{}, {u"/A"}, false, u"/A/B/C", 0, OperationUndefined},
        // A sibling whose name starts with the folder's: accepted.
        {{}, {u"/A"}, false, u"/AB", 1, OperationMove},
        // Folder names compare with their case: /a is another folder.
        {{}, {u"/A/B"}, false, u"/a", 1, OperationMove},
        // One volume moves, another volume copies, mixed volumes copy.
        {{u"/x.txt"}, {u"/Data"}, false, u"/Target", 1, OperationMove},
        {{u"/x.txt"}, {u"/Data"}, false, u"/mnt/e/Target", 1, OperationCopy},
        {{u"/x.txt", u"/mnt/e/y.txt"}, {}, false, u"/Target", 1, OperationCopy},
        // Between the PCs every drop copies, even onto the same volume and folder.
        {{u"/x.txt"}, {u"/Data"}, true, u"/Target", 1, OperationCopy},
        {{u"/Source/f.txt"}, {}, true, u"/Source", 1, OperationCopy},
        {{}, {u"/A"}, true, u"/A/B", 1, OperationCopy},
        // Volume roots are never dragged, on either PC.
        {{}, {u"/"}, false, u"/Target", 0, OperationUndefined},
        {{}, {u"/mnt/e"}, false, u"/Target", 0, OperationUndefined},
        {{}, {u"/mnt/e"}, true, u"/Target", 0, OperationUndefined},
        // Names that are not one entry of their folder.
        {{u"/Source/.."}, {}, true, u"/Target", 0, OperationUndefined},
        {{}, {u"/A/."}, true, u"/Target", 0, OperationUndefined},
        // Nothing selected.
        {{}, {}, false, u"/Target", 0, OperationUndefined},
    };
    for (const Case& c : cases) {
        // The sources are on the first PC in each row. The flag changes just the file system of
        // the destination, which is why equal paths can give a copy instead of a refusal.
        IFileSystem* to = c.otherPc ? static_cast<IFileSystem*>(&there) : static_cast<IFileSystem*>(&here);
        auto operation = Operation(&here, c.files, c.dirs, to, c.destination);
        SCOPED_TRACE(Base::String(c.destination).ToUtf8());
        EXPECT_EQ(operation->Validate(), c.result);
        EXPECT_EQ(operation->get_Type(), c.type);
    }
}

TEST_F(UserFileOperationTest, DropEffects) {
    // A drop on the sources' own folder shows the move effect although Validate returns 0 for it,
    // so the effect alone does not tell whether there is work to do.
    EXPECT_EQ(CUserFileOperation::GetDropEffect(OperationSameFolder), DROPEFFECT_MOVE);
    EXPECT_EQ(CUserFileOperation::GetDropEffect(OperationMove), DROPEFFECT_MOVE);
    EXPECT_EQ(CUserFileOperation::GetDropEffect(OperationCopy), DROPEFFECT_COPY);
    for (int type : {int(OperationUndefined), int(OperationDelete), 17})
        EXPECT_EQ(CUserFileOperation::GetDropEffect(type), DROPEFFECT_NONE);
}

// With neither a group nor a location Validate still returns 1, so that result is no promise of
// work. The type stays undefined, and the builder answers with null instead of an empty list.
TEST_F(UserFileOperationTest, NoGroupOrLocationDecidesNothing) {
    auto operation = Base::MakeSmart<CUserFileOperation>();
    EXPECT_EQ(operation->Validate(), 1);
    EXPECT_EQ(operation->get_Type(), OperationUndefined);
    EXPECT_TRUE(operation->GetFileOperations().IsNull());
}

// The dynamic casts check both the kind of each operation and its place: the file's operation is
// at index 0 and the folder's at index 1 for copy, move and delete alike.
TEST_F(UserFileOperationTest, BuildersPutFilesFirstAndKeepNames) {
    auto copy = Operation(&here, {u"/x.txt"}, {u"/Data"}, &there, u"/Target");
    ASSERT_EQ(copy->Validate(), 1);
    auto operations = copy->GetFileOperations();
    ASSERT_FALSE(operations.IsNull());
    ASSERT_EQ(operations->get_Count(), 2);
    EXPECT_NE(dynamic_cast<CCopyFileParallelOperation*>(operations->get_Item(0).get()), nullptr);
    EXPECT_NE(dynamic_cast<CCopyDirectoryOperation*>(operations->get_Item(1).get()), nullptr);
    EXPECT_TRUE(copy->GetMoveOperations().IsNull()); // a builder of another type

    // The same sources now go to a folder on their own PC and volume, so Validate chooses a move
    // and GetFileOperations builds the move classes.
    auto move = Operation(&here, {u"/x.txt"}, {u"/Data"}, &here, u"/Target");
    ASSERT_EQ(move->Validate(), 1);
    operations = move->GetFileOperations();
    ASSERT_EQ(operations->get_Count(), 2);
    EXPECT_NE(dynamic_cast<CMoveFileOperation*>(operations->get_Item(0).get()), nullptr);
    EXPECT_NE(dynamic_cast<CMoveDirectoryOperation*>(operations->get_Item(1).get()), nullptr);

    // A delete has no destination, so the type is set by hand and Validate is not called.
    auto remove = Operation(&here, {u"/x.txt"}, {u"/Data"}, nullptr, nullptr);
    remove->set_Type(OperationDelete);
    operations = remove->GetFileOperations();
    ASSERT_EQ(operations->get_Count(), 2);
    EXPECT_NE(dynamic_cast<CDeleteFileOperation*>(operations->get_Item(0).get()), nullptr);
    EXPECT_NE(dynamic_cast<CDeleteDirectoryOperation*>(operations->get_Item(1).get()), nullptr);
}

// Building is all or nothing. /x.txt and /Data are still there, but one missing file makes the
// whole result null, so a transfer never starts with part of the selection. The entry is erased
// after Validate, which shows that the sources are looked up again when the operations are built.
TEST_F(UserFileOperationTest, VanishedSourceBuildsNothingAtAll) {
    auto copy = Operation(&here, {u"/x.txt", u"/Source/f.txt"}, {u"/Data"}, &there, u"/Target");
    ASSERT_EQ(copy->Validate(), 1);
    here.entries.erase(u"/Source/f.txt");
    EXPECT_TRUE(copy->GetFileOperations().IsNull());

    auto folder = Operation(&here, {}, {u"/Data"}, &there, u"/Target");
    ASSERT_EQ(folder->Validate(), 1);
    here.entries.erase(u"/Data");
    EXPECT_TRUE(folder->GetFileOperations().IsNull());

    // This relies on /Data having been erased above. /A/B/C still exists, yet it must not be
    // deleted alone when another chosen folder is gone.
    auto remove = Operation(&here, {}, {u"/A/B/C", u"/Data"}, nullptr, nullptr);
    remove->set_Type(OperationDelete);
    EXPECT_TRUE(remove->GetFileOperations().IsNull());
}

// The other PC answers a file's information with a name that would leave the
// destination folder: no operation is built from it.
TEST_F(UserFileOperationTest, ForgedNamesFromThePeerAreRefused) {
    // "other.txt" is a proper name that would stay inside the destination, and it is refused as
    // well: the name in the answer has to be that of the path asked for, here "x.txt".
    for (const char16_t* forged : {u"..", u"../../etc/passwd", u"", u"other.txt"}) {
        there.forgedNames[u"/x.txt"] = forged;
        auto copy = Operation(&there, {u"/x.txt"}, {}, &here, u"/Target");
        // Validate still accepts the drop, since the path /x.txt itself is in order. The false
        // name is noticed when the operations are built.
        ASSERT_EQ(copy->Validate(), 1);
        EXPECT_TRUE(copy->GetFileOperations().IsNull()) << Base::String(forged).ToUtf8();
    }
    // Setting the type by hand goes round Validate, which refuses such paths. The builders
    // therefore have to check the names themselves, for a delete as much as for a copy, since
    // "/A/.." leads to the parent of /A.
    auto dots = Operation(&there, {}, {u"/A/.."}, &here, u"/Target");
    dots->set_Type(OperationCopy); // as Paste sets it
    EXPECT_TRUE(dots->GetFileOperations().IsNull());
    dots->set_Type(OperationDelete);
    EXPECT_TRUE(dots->GetFileOperations().IsNull());
}

// Exceptions of the Base library are thrown here as pointers, so the handler owns the object and
// must delete it. An exception of another type is not caught and fails the test.
template <class F>
bool ThrowsNull(F f) {
    try {
        f();
    } catch (Base::ArgumentNullException* e) {
        delete e;
        return true;
    }
    return false;
}

// One argument is wrong in each call and the others are valid, so the exception can be traced to
// that argument. An empty path is refused with the same exception type as a null one, while empty
// lists are accepted.
TEST_F(UserFileOperationTest, ArgumentChecks) {
    auto empty = Base::MakeSmart<Base::List<Base::String>>();
    EXPECT_TRUE(ThrowsNull([&] { Base::MakeSmart<CFileGroup>(nullptr, empty, &here); }));
    EXPECT_TRUE(ThrowsNull([&] { Base::MakeSmart<CFileGroup>(empty, nullptr, &here); }));
    EXPECT_TRUE(ThrowsNull([&] { Base::MakeSmart<CFileGroup>(empty, empty, nullptr); }));
    EXPECT_TRUE(ThrowsNull([&] { Base::MakeSmart<CDirectoryLocation>(u"", &here); }));
    EXPECT_TRUE(ThrowsNull([&] { Base::MakeSmart<CDirectoryLocation>(Base::String::Null(), &here); }));
    EXPECT_TRUE(ThrowsNull([&] { Base::MakeSmart<CDirectoryLocation>(u"/x", nullptr); }));
}

} // namespace
} // namespace FileBrowserTests
