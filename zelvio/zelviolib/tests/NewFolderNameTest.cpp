/*
 * Checks which name CFileSystemUtil::GetNewFolderName proposes inside a given folder. The naming
 * tests change a real temporary folder and ask again after each step. The missing folder, the
 * exhausted series and the bad arguments run against a fake file system instead.
 */
#include "FakeFileSystem.h"
#include "TempFolder.h"

#include "zelviolib/model/CFileSystemUtil.h"
#include "zelviolib/local/CLocalFileSystem.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace ZelvioLibTests {
namespace {

class NewFolderName : public ::testing::Test {
protected:
    // A failed ASSERT_EQ leaves only this helper; the calling test runs on, marked as failed.
    void MakeFolder(const std::string& name) { ASSERT_EQ(::mkdir(temp.Bytes(name).c_str(), 0700), 0); }
    Base::String Proposed() { return CFileSystemUtil::GetNewFolderName(fs, temp.Text()); }

    TempFolder temp;
    Base::SmartPtr<CLocalFileSystem> fs = Base::MakeSmart<CLocalFileSystem>();
};

TEST_F(NewFolderName, FirstFreeNameOfTheSeries) {
    EXPECT_EQ(Proposed(), u"New Folder");
    MakeFolder("New Folder (1)");
    EXPECT_EQ(Proposed(), u"New Folder") << "a gap at the start is used";
    MakeFolder("New Folder");
    // The plain name and (1) are both taken by now, so the series moves on to (2).
    EXPECT_EQ(Proposed(), u"New Folder (2)");
}

TEST_F(NewFolderName, AFileDoesNotTakeTheName) {
    // The temporary stream closes at the end of the statement, so the file exists before the name
    // is asked for.
    std::ofstream(temp.Bytes("New Folder")) << "x";
    EXPECT_EQ(Proposed(), u"New Folder");
}

TEST_F(NewFolderName, MissingFolderGivesNullWithoutProbing) {
    FakeFileSystem fake;
    EXPECT_TRUE(CFileSystemUtil::GetNewFolderName(&fake, u"/nowhere").IsNull());
    // The single probe is spent on the folder itself; no candidate name is tried.
    EXPECT_EQ(fake.probes.size(), 1u);
}

TEST_F(NewFolderName, EveryNameTakenGivesNull) {
    struct AllTaken : FakeFileSystem {
        // TRUE also covers the parent folder, so the search gets past that check and must end by
        // itself.
        BOOL FolderExists(const char16_t*) override { return TRUE; }
    } fake;
    EXPECT_TRUE(CFileSystemUtil::GetNewFolderName(&fake, u"/full").IsNull());
}

TEST_F(NewFolderName, ArgumentChecks) {
    FakeFileSystem fake;
    // The cast gives both list elements one type, which the loop needs to deduce its list.
    for (const char16_t* path : {static_cast<const char16_t*>(nullptr), u""}) {
        try {
            CFileSystemUtil::GetNewFolderName(&fake, path);
            ADD_FAILURE() << "no exception";
        } catch (Base::ArgumentNullException* e) {
            EXPECT_EQ(e->Message, u"Argument DirFullPath is NULL or empty");
            // The exception is thrown as a pointer, so the handler has to free it.
            delete e;
        }
    }
    try {
        CFileSystemUtil::GetNewFolderName(nullptr, u"/x");
        ADD_FAILURE() << "no exception";
    } catch (Base::ArgumentNullException* e) {
        EXPECT_EQ(e->Message, u"Argument FileSystem is NULL");
        delete e;
    }
}

} // namespace
} // namespace ZelvioLibTests
