#include "RemoteFixture.h"

#include "zelviolib/model/CFileAttributes.h"
#include "zelviolib/operations/CStagedFile.h"

namespace ZelvioLibTests {
namespace {

using StagedFile = LocalFixture;
using StagedFileOnEitherPc = RemoteFixture;

DWORD AttributesOf(unsigned mode) {
    return FILE_MODE_PRESENT | (mode << FILE_MODE_SHIFT) | ((mode & 0200) != 0 ? 0 : FILE_ATTRIBUTE_READONLY);
}

// A file created with its attributes has its permission bits while it is written (a
// private file is never open to others) and keeps them; one created without them gets
// them when it is put in place. Either way a read-only file is written whole.
TEST_F(StagedFile, PermissionBitsComeWithTheCreationOrWithThePlacing) {
    const unsigned modes[] = {0600, 0640, 0755, 0444, 0400};
    for (const bool atCreation : {true, false}) {
        for (const unsigned mode : modes) {
            const std::string name = std::to_string(mode) + (atCreation ? "-created" : "-placed");
            const DWORD attributes = AttributesOf(mode);
            CStagedFile staged(fs.get(), temp.Text(name));
            const DWORD carried = atCreation ? CFileAttributes::CarriedAttributes(attributes) : 0;
            const HANDLE handle = staged.Create(FILE_FLAG_SEQUENTIAL_SCAN | carried);
            ASSERT_NE(handle, INVALID_HANDLE_VALUE) << name;
            const std::string tempPath = staged.get_TempPath().ToUtf8();
            if (atCreation)
                EXPECT_EQ(Mode(tempPath), mode) << name;
            else
                EXPECT_NE(Mode(tempPath) & 0600, 0u) << name;
            DWORD written = 0;
            EXPECT_TRUE(fs->WriteFile_(handle, "data", 4, &written)) << name;
            ASSERT_TRUE(fs->CloseFile(handle)) << name;
            EXPECT_EQ(staged.Commit(attributes, false), 0u) << name;
            EXPECT_EQ(Mode(temp.Bytes(name)), mode) << name;
            EXPECT_EQ(Read(temp.Bytes(name)), "data") << name;
        }
    }
}

TEST_F(StagedFile, CarriedAttributesAreThePermissionBitsAndReadOnlyOrNothing) {
    EXPECT_EQ(CFileAttributes::CarriedAttributes(AttributesOf(0444) | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN),
              AttributesOf(0444));
    EXPECT_EQ(CFileAttributes::CarriedAttributes(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY), 0u);
    EXPECT_EQ(CFileAttributes::CarriedAttributes(INVALID_FILE_ATTRIBUTES), 0u);
}

// The user renames the destination folder while the copy is written into it, and puts
// a new folder with a file of the same name at the old place: the discarded copy goes
// from where it lies, and the stranger at its old path stays.
TEST_F(StagedFileOnEitherPc, ADiscardedCopyIsRemovedWhereItLiesNotByItsOldPath) {
    struct Side {
        const char* name;
        IFileSystem* fileSystem;
    };
    for (const Side& side : {Side {"this PC", fs.get()}, Side {"the peer", remote.get()}}) {
        const std::string folder = temp.Bytes(std::string("dest-") + side.name);
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        CStagedFile staged(side.fileSystem, Base::String::FromUtf8(folder + "/report.txt"));
        const HANDLE handle = staged.Create(FILE_FLAG_SEQUENTIAL_SCAN);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE) << side.name;
        DWORD written = 0;
        EXPECT_TRUE(side.fileSystem->WriteFile_(handle, "part", 4, &written));
        ASSERT_TRUE(side.fileSystem->CloseFile(handle));
        const std::string tempName = staged.get_TempPath().ToUtf8().substr(folder.size() + 1);
        ASSERT_EQ(::rename(folder.c_str(), (folder + "-renamed").c_str()), 0);
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        Write(folder + "/" + tempName, "not ours");

        staged.Discard();
        EXPECT_EQ(Run("ls -A '" + folder + "-renamed'"), "") << side.name;
        EXPECT_EQ(Read(folder + "/" + tempName), "not ours") << side.name;
    }
}

} // namespace
} // namespace ZelvioLibTests
