/*
 * Checks that CExceptionlessFileSystem turns a Base exception from the wrapped file system into
 * that operation's failure value, hands normal results through and lets other exceptions out. A
 * FakeFileSystem stands below the wrapper, and its mode decides whether calls return or throw. The
 * wrapper is given only the fake's address, so the fake is declared first and outlives it.
 */
#include "FakeFileSystem.h"

#include "zelviolib/model/CExceptionlessFileSystem.h"

#include <gtest/gtest.h>

namespace ZelvioLibTests {
namespace {

TEST(ExceptionlessFileSystem, NullFileSystemIsRefused) {
    try {
        CExceptionlessFileSystem wrapper(nullptr);
        FAIL() << "no exception";
    } catch (Base::ArgumentNullException* e) {
        EXPECT_EQ(e->Message, u"Argument FileSystem is NULL");
        // The exception is caught as a pointer, so this handler owns the object and frees it after
        // the check.
        delete e;
    }
}

// Every operation over a file system whose calls all throw: the failure value of
// each, and no exception reaches the caller.
TEST(ExceptionlessFileSystem, ThrowingCallsGiveFailureValues) {
    FakeFileSystem fs;
    fs.mode = FakeFileSystem::Mode::ThrowBase;
    CExceptionlessFileSystem w(&fs);
    EXPECT_EQ(w.get_FileSystem(), &fs);
    FILETIME time {};
    LARGE_INTEGER position {};
    position.QuadPart = 9;
    DWORD count = 0;
    char buffer[8];

    EXPECT_TRUE(w.GetDriveRoots().IsNull());
    EXPECT_TRUE(w.GetDrives().IsNull());
    EXPECT_TRUE(w.GetVolumeInformation_(u"/").IsNull());
    // A failed expansion gives an empty string and not a null one, so both properties are checked;
    // the drive and volume queries above give null.
    const Base::String expanded = w.ExpandEnvironmentVariables(u"%X%");
    EXPECT_FALSE(expanded.IsNull());
    EXPECT_EQ(expanded, u"");
    EXPECT_EQ(w.CreateFile_(u"/f", GENERIC_READ, 0, OPEN_EXISTING, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(w.ReadFile_(1, buffer, sizeof buffer, &count), FALSE);
    EXPECT_EQ(count, 5u) << "what the wrapped call stored before throwing stays";
    EXPECT_EQ(w.WriteFile_(1, buffer, sizeof buffer, &count), FALSE);
    EXPECT_EQ(w.SetFilePointerEx_(1, position, &position, FILE_BEGIN), FALSE);
    EXPECT_EQ(w.SetFileTime_(1, nullptr, nullptr, &time), FALSE);
    EXPECT_EQ(w.CloseFile(1), FALSE);
    EXPECT_TRUE(w.GetFileInfo(u"/f").IsNull());
    EXPECT_EQ(w.DeleteFile_(u"/f"), FALSE);
    EXPECT_EQ(w.RenameFile(u"/a", u"/b"), FALSE);
    EXPECT_EQ(w.GetFileAttributes_(u"/f"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(w.SetFileAttributes_(u"/f", 0), FALSE);
    EXPECT_EQ(w.FileExists(u"/f"), FALSE);
    EXPECT_EQ(w.FolderExists(u"/d"), FALSE);
    EXPECT_EQ(w.CreateFolder(u"/d"), FALSE);
    EXPECT_EQ(w.DeleteFolder(u"/d"), FALSE);
    EXPECT_TRUE(w.GetFiles(u"/d").IsNull());
    EXPECT_TRUE(w.GetSubFolders(u"/d").IsNull());
    // The fake would answer 1234, but this call throws too, so the wrapper gives 0.
    EXPECT_EQ(w.GetLastError(), 0u);
    EXPECT_EQ(w.GetComputerName(), u"");
}

TEST(ExceptionlessFileSystem, ResultsPassThroughUnchanged) {
    FakeFileSystem fs;
    fs.folders.insert(u"/d");
    fs.subFolders = Base::MakeSmart<IFileSystem::FileInfoList>();
    fs.expansion = u"pc-7";
    CExceptionlessFileSystem w(&fs);
    EXPECT_EQ(w.CreateFile_(u"/f", GENERIC_READ, 0, OPEN_EXISTING, 0), 7u);
    EXPECT_EQ(w.FolderExists(u"/d"), TRUE);
    // Comparing the pointers proves that the list comes back as the same object, not as a copy.
    EXPECT_EQ(w.GetSubFolders(u"/d").get(), fs.subFolders.get());
    EXPECT_EQ(w.GetLastError(), 1234u);
    // The fake has no GetComputerName of its own; the name comes from its expansion text.
    EXPECT_EQ(w.GetComputerName(), u"pc-7");
    EXPECT_EQ(w.GetFileAttributes_(u"/f"), FILE_ATTRIBUTE_ARCHIVE);
}

TEST(ExceptionlessFileSystem, OtherExceptionsPassThrough) {
    FakeFileSystem fs;
    fs.mode = FakeFileSystem::Mode::ThrowStd;
    CExceptionlessFileSystem w(&fs);
    EXPECT_THROW(w.GetFiles(u"/d"), std::runtime_error);
}

} // namespace
} // namespace ZelvioLibTests
