#include "RemoteFixture.h"

#include "zelviolib/model/CFileAttributes.h"
#include "zelviolib/operations/CStagedFile.h"

#include <atomic>
#include <sys/stat.h>
#include <thread>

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

// A replace puts the new version at the name before the old one goes to the Trash: a
// reader looking at the name all along always finds one of the two versions, and the
// Trash keeps each old one under its own name and place.
TEST_F(StagedFile, AReplacedNameAlwaysHoldsOneOfTheTwoVersions) {
    const std::string dest = temp.Bytes("report.txt");
    Write(dest, "version 0");
    std::atomic<bool> done {false};
    std::atomic<int> missing {0};
    std::thread reader([&] {
        while (!done) {
            struct stat status {};
            if (::lstat(dest.c_str(), &status) != 0)
                ++missing;
        }
    });
    constexpr int kReplaces = 200;
    for (int i = 1; i <= kReplaces; ++i) {
        CStagedFile staged(fs.get(), temp.Text("report.txt"));
        const HANDLE handle = staged.Create(0);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        const std::string text = "version " + std::to_string(i);
        DWORD written = 0;
        EXPECT_TRUE(fs->WriteFile_(handle, text.data(), static_cast<DWORD>(text.size()), &written));
        ASSERT_TRUE(fs->CloseFile(handle));
        EXPECT_EQ(staged.Commit(0, true), 0u) << i;
    }
    done = true;
    reader.join();
    EXPECT_EQ(missing, 0) << "times the name held neither version";
    EXPECT_EQ(Read(dest), "version " + std::to_string(kReplaces));
    EXPECT_EQ(Read(dataHome.Bytes("Trash/files/report.txt")), "version 0");
    EXPECT_EQ(Read(dataHome.Bytes("Trash/files/report.txt_1")), "version 1");
    const std::string info = Read(dataHome.Bytes("Trash/info/report.txt.trashinfo"));
    EXPECT_NE(info.find("Path=" + dest + "\n"), std::string::npos) << info;
    EXPECT_EQ(Run("ls -A '" + temp.Path() + "'"), "report.txt\n") << "no temporary file left";
}

} // namespace
} // namespace ZelvioLibTests
