#include "LocalFixture.h"

#include "zelviolib/model/CDriveInfo.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace ZelvioLibTests {
namespace {

// A second real volume: a small ext4 image mounted on a loop device inside a mount
// namespace of this test process alone (it disappears with the process). Needs the
// right to make mount namespaces, which the test machines (root) have.
class LocalFileSystemVolume : public LocalFixture {
protected:
    void SetUp() override {
        LocalFixture::SetUp();
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            if (MustRunEverything())
                FAIL() << "cannot make a private mount namespace (needs root)";
            GTEST_SKIP() << "cannot make a private mount namespace (needs root)";
        }
        image = temp.Bytes("volume.img");
        volume = temp.Bytes("volume");
        ::mkdir(volume.c_str(), 0755);
        const std::string command = "truncate -s 8M '" + image + "' && mkfs.ext4 -q -F '" + image +
                                    "' && mount -o loop '" + image + "' '" + volume + "' && echo mounted";
        ASSERT_EQ(Run(command + " 2>&1"), "mounted\n");
        mounted = true;
    }
    void TearDown() override {
        if (mounted)
            ::umount2(volume.c_str(), MNT_DETACH);
        LocalFixture::TearDown();
    }

    std::string image;
    std::string volume;
    bool mounted = false;
};

TEST_F(LocalFileSystemVolume, DeletionGoesToTheTrashOfTheFilesVolume) {
    Write(volume + "/report", "on the other volume");
    const std::string uid = std::to_string(::geteuid());
    EXPECT_TRUE(fs->DeleteFile_(Base::String::FromUtf8(volume + "/report")));
    EXPECT_EQ(Read(volume + "/.Trash-" + uid + "/files/report"), "on the other volume");
    EXPECT_NE(Read(volume + "/.Trash-" + uid + "/info/report.trashinfo").find("\nPath=report\n"),
              std::string::npos)
        << "a volume's trash records paths relative to the volume";
    EXPECT_FALSE(Exists(dataHome.Bytes("Trash/files/report")));
    EXPECT_NE(TrashList().find(volume + "/report"), std::string::npos) << TrashList();

    // A shared .Trash with the sticky bit takes precedence, in a folder per user.
    ASSERT_EQ(::mkdir((volume + "/.Trash").c_str(), 01777), 0);
    ::chmod((volume + "/.Trash").c_str(), 01777);
    ::mkdir((volume + "/folder").c_str(), 0700);
    Write(volume + "/folder/inner", "x");
    EXPECT_TRUE(fs->DeleteFolder(Base::String::FromUtf8(volume + "/folder")));
    EXPECT_EQ(Read(volume + "/.Trash/" + uid + "/files/folder/inner"), "x");
}

// A move that replaces a file of another folder: the Trash records the replaced file
// where it stood (the destination's folder), as the volume's trash and the home trash
// write it and as trash-list reads it back.
TEST_F(LocalFileSystemVolume, AReplaceAcrossFoldersRecordsTheReplacedFilesOwnFolder) {
    const std::string uid = std::to_string(::geteuid());
    struct Case {
        const char* what;
        std::string root;        // the folders' volume
        std::string info;        // the replaced file's record
        std::string recordedAs;  // the Path= it holds
    };
    const Case cases[] = {
        {"the volume's trash", volume, volume + "/.Trash-" + uid + "/info/report.trashinfo", "dest/report"},
        {"the home trash", temp.Bytes("home"), dataHome.Bytes("Trash/info/report.trashinfo"),
         temp.Bytes("home") + "/dest/report"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run("mkdir -p '" + c.root + "/source' '" + c.root + "/dest' && echo ok"), "ok\n") << c.what;
        Write(c.root + "/source/moved", "new version");
        Write(c.root + "/dest/report", "old version");
        EXPECT_TRUE(fs->ReplaceFile(Base::String::FromUtf8(c.root + "/source/moved"),
                                    Base::String::FromUtf8(c.root + "/dest/report")))
            << c.what << ": " << fs->GetLastError();
        EXPECT_EQ(Read(c.root + "/dest/report"), "new version") << c.what;
        EXPECT_FALSE(Exists(c.root + "/source/moved")) << c.what;
        const std::string info = Read(c.info);
        EXPECT_NE(info.find("\nPath=" + c.recordedAs + "\n"), std::string::npos) << c.what << ": " << info;
        const std::string listed = TrashList();
        EXPECT_NE(listed.find(" " + c.root + "/dest/report\n"), std::string::npos) << c.what << ": " << listed;
        EXPECT_EQ(listed.find(c.root + "/source/"), std::string::npos) << c.what << ": " << listed;
    }
}

TEST_F(LocalFileSystemVolume, TheVolumeIsADriveAndItsRootIsNeverDeleted) {
    Write(volume + "/keep", "x");
    bool listed = false;
    auto drives = fs->GetDrives();
    for (const auto& drive : *drives)
        listed = listed || drive->get_Name().ToUtf8() == volume;
    EXPECT_TRUE(listed);
    EXPECT_FALSE(fs->DeleteFolder(Base::String::FromUtf8(volume)));
    EXPECT_EQ(fs->GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Read(volume + "/keep"), "x");
    // Its mount point is listed in its parent folder, being a drive.
    auto names = Names(fs->GetSubFolders(temp.Text()));
    EXPECT_EQ(std::count(names.begin(), names.end(), std::u16string(u"volume")), 1);
}

TEST_F(LocalFileSystemVolume, FilesMoveAcrossWithoutReplacing) {
    Write(temp.Bytes("here"), "payload");
    EXPECT_TRUE(fs->RenameFile(temp.Text("here"), Base::String::FromUtf8(volume + "/there")));
    EXPECT_EQ(Read(volume + "/there"), "payload");
    EXPECT_FALSE(Exists(temp.Bytes("here")));
    Write(temp.Bytes("here"), "other");
    EXPECT_FALSE(fs->RenameFile(temp.Text("here"), Base::String::FromUtf8(volume + "/there")));
    EXPECT_EQ(fs->GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Read(temp.Bytes("here")), "other");
    EXPECT_EQ(Read(volume + "/there"), "payload");
}

} // namespace
} // namespace ZelvioLibTests
