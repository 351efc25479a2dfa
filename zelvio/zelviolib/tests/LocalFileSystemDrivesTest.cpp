#include "LocalFixture.h"

#include "platform/FileSystem.h"
#include "platform/Platform.h"
#include "platform/Util.h"
#include "platform/VolumeInformation.h"
#include "zelviolib/model/CDriveInfo.h"
#include "zelviolib/local/CDriveTypes.h"

#include <filesystem>
#include <set>
#include <unistd.h>

namespace ZelvioLibTests {
namespace {

using LocalFileSystemDrives = LocalFixture;

std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.insert(line);
    return lines;
}

// Every drive is a mount point of a real file system, "/" first; findmnt is the
// outside witness of what is mounted where and of which type.
TEST_F(LocalFileSystemDrives, DrivesAreTheMountedVolumes) {
    auto drives = fs->GetDrives();
    ASSERT_TRUE(drives);
    ASSERT_GE(drives->get_Count(), 1);
    EXPECT_EQ(drives->get_Item(0)->get_Name(), u"/");
    const std::set<std::string> targets = Lines(Run("findmnt -rn -o TARGET"));
    const std::set<std::string> pseudo = Lines(Run("findmnt -rn -o TARGET -t proc,sysfs,devtmpfs,devpts,tmpfs,cgroup,"
                                                   "cgroup2,overlay,squashfs,debugfs,tracefs,securityfs,mqueue"));
    for (const auto& drive : *drives) {
        const std::string root = drive->get_Name().ToUtf8();
        EXPECT_TRUE(root == "/" || targets.count(root)) << root;
        EXPECT_TRUE(root == "/" || !pseudo.count(root)) << root;
        EXPECT_GE(drive->get_DriveType(), DRIVE_REMOVABLE) << root;
        EXPECT_LE(drive->get_DriveType(), DRIVE_RAMDISK) << root;
    }
    auto roots = fs->GetDriveRoots();
    ASSERT_TRUE(roots);
    for (const Base::String& root : *roots) {
        bool fixed = false;
        for (const auto& drive : *drives)
            fixed = fixed || (drive->get_Name() == root && drive->get_DriveType() == DRIVE_FIXED);
        EXPECT_TRUE(fixed) << root.ToUtf8();
    }
}

TEST_F(LocalFileSystemDrives, DriveTypesFollowTheVolumeKind) {
    struct Case {
        Platform::MountEntry entry;
        DWORD type;
    };
    const Case cases[] = {
        {{"/mnt/share", "/", "nfs4", "server:/export"}, DRIVE_REMOTE},
        {{"/mnt/win", "/", "cifs", "//server/share"}, DRIVE_REMOTE},
        {{"/home/u/remote", "/", "fuse.sshfs", "u@host:"}, DRIVE_REMOTE},
        {{"/mnt/disc", "/", "iso9660", "/dev/none-sr0"}, DRIVE_CDROM},
        {{"/media/u/STICK", "/", "vfat", "/dev/none-sdz1"}, DRIVE_REMOVABLE},
        {{"/run/media/u/DISK", "/", "exfat", "/dev/none-sdz2"}, DRIVE_REMOVABLE},
        {{"/data", "/", "ext4", "/dev/none-nvme0n1p3"}, DRIVE_FIXED},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDriveTypes::Classify(c.entry), c.type) << c.entry.mountPoint;
}

// The volume holding the temporary folder, with the sizes statfs reports (as
// coreutils' stat prints them).
TEST_F(LocalFileSystemDrives, VolumeInformationOfADrive) {
    const Base::String root = Platform::CFileSystem::GetDriveName(temp.Text());
    auto volume = fs->GetVolumeInformation_(root);
    ASSERT_TRUE(volume);
    EXPECT_FALSE(volume->get_Name().IsNullOrEmpty());
    std::istringstream fields(Run("stat -f -c '%a %b %S' '" + root.ToUtf8() + "'"));
    unsigned long long available = 0, blocks = 0, blockSize = 0;
    fields >> available >> blocks >> blockSize;
    EXPECT_EQ(volume->get_TotalBytes(), blocks * blockSize);
    // Others write on the volume meanwhile; the free space matches to within 1 GiB.
    const long long difference = static_cast<long long>(volume->get_FreeBytesAvailable() - available * blockSize);
    EXPECT_LT(std::llabs(difference), 1LL << 30);
    // The root written with a closing '/' is the same drive.
    auto again = fs->GetVolumeInformation_(Platform::CUtil::AppendWack(root));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get_TotalBytes(), volume->get_TotalBytes());
    EXPECT_EQ(again->get_Name(), volume->get_Name());
    // A destination that does not exist yet lands on the volume of its nearest folder.
    auto missing = fs->GetVolumeInformation_(temp.Text("no/such/folder"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->get_TotalBytes(), volume->get_TotalBytes());
    EXPECT_TRUE(fs->GetVolumeInformation_(nullptr).IsNull());
    EXPECT_TRUE(fs->GetVolumeInformation_(u"relative").IsNull());
    EXPECT_EQ(fs->GetLastError(), ERROR_INVALID_NAME);
}

// The peer's expansion uses the platform's folder variables only: the process
// environment (which may hold tokens) is never part of it.
TEST_F(LocalFileSystemDrives, ExpandsOnlyThePlatformsVariables) {
    ::setenv("ZELVIOLIB_TEST_TOKEN", "secret-token", 1);
    ASSERT_EQ(Platform::CPlatform::InitializePlatform(), 1);
    EXPECT_EQ(fs->ExpandEnvironmentVariables(u"%ZELVIOLIB_TEST_TOKEN%"), u"%ZELVIOLIB_TEST_TOKEN%");
    EXPECT_EQ(fs->ExpandEnvironmentVariables(u"%PATH%"), u"%PATH%");
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/' && std::filesystem::exists(home)) {
        // The home with its links resolved.
        EXPECT_EQ(fs->ExpandEnvironmentVariables(u"%USERPROFILE%/x").ToUtf8(),
                  std::filesystem::canonical(home).string() + "/x");
    }
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(fs->GetComputerName().ToUtf8(), host);
    EXPECT_EQ(fs->ExpandEnvironmentVariables(u"100%"), u"100%");
    try {
        fs->ExpandEnvironmentVariables(nullptr);
        ADD_FAILURE() << "no exception";
    } catch (Base::ArgumentNullException* e) {
        EXPECT_EQ(e->Message, u"SourceStr is NULL");
        delete e;
    }
    Platform::CPlatform::UninitializePlatform();
}

} // namespace
} // namespace ZelvioLibTests
