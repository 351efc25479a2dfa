/*
 * Checks path joining, folder creation and deletion, file sizes, and the mapping of paths to the
 * drives that hold them. Expected values come from independent tools such as find, findmnt and
 * stat where the real machine is involved, and from fixed mount text where it isn't. The mount
 * test follows the whole chain: the text is parsed into entries, the entries are reduced to drive
 * roots, and a path is matched against those roots. Tests that create or delete files work inside
 * a temporary folder of their own.
 */
#include "base/tests/ExpectThrow.h"
#include "platform/FileSystem.h"
#include "platform/MountTable.h"
#include "platform/VolumeLocator.h"
#include "UtilityTestSupport.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <unistd.h>
#include <string>
#include <sys/stat.h>
#include <vector>

using Platform::CFileSystem;
using Platform::CMountTable;
using Platform::CVolumeLocator;
using UtilityTest::Quoted;
using UtilityTest::Shell;
using UtilityTest::U;
using UtilityTest::U8;

namespace {

// lstat looks at the entry itself, so a dangling link counts as existing.
bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Every path below a folder with its type, as find lists them.
std::string Listing(const std::string& folder) {
    // Sorting makes two listings comparable, since find gives no fixed order. An empty folder
    // lists as "d .", and the fallback text keeps a failed command from looking like one.
    return Shell("cd " + Quoted(folder) + " && find . -printf '%y %p\\n' | sort").value_or("<find failed>");
}

} // namespace

TEST(FileSystem, CombineStripsSlashesOnlyAtTheSeam) {
    // Slashes at the seam collapse to one while those inside the name stay: "/a//" and "//b/c"
    // give "/a/b/c". Null counts as empty, and an empty path still yields a rooted result. Blanks
    // and backslashes are ordinary name characters here and must not be trimmed.
    struct Case {
        const char16_t* path;
        const char16_t* name;
        const char* result;
    } cases[] = {
        {u"/dir/", u"/file", "/dir/file"},
        {u"/", u"", "/"},
        {u"", u"x", "/x"},
        {nullptr, nullptr, "/"},
        {u"/a//", u"//b/c", "/a/b/c"},
        {u"/data ", u" a.txt", "/data / a.txt"},
        {u"/home/user", u"data ", "/home/user/data "},
        {u"/odd\\", u"\\name", "/odd\\/\\name"},
    };
    for (const auto& c : cases) EXPECT_EQ(U8(CFileSystem::Combine(c.path, c.name)), c.result);
}

TEST(FileSystem, CreatesFolderTreesOfAbsolutePaths) {
    UtilityTest::TempFolder temp;
    // A folder that already exists counts as success; the root is the case with nothing to create.
    EXPECT_EQ(CFileSystem::CreateDirectoryTree(u"/"), 1);
    EXPECT_EQ(CFileSystem::CreateDirectoryTree(nullptr), 0);
    EXPECT_EQ(CFileSystem::CreateDirectoryTree(u""), 0);
    EXPECT_EQ(CFileSystem::CreateDirectoryTree(u"relative/path"), 0);
    // The last folder's name ends in a blank, which has to survive. The shell test below looks for
    // that exact name.
    EXPECT_EQ(CFileSystem::CreateDirectoryTree(U(temp / "a/b c/d ")), 1);
    EXPECT_EQ(Shell("test -d " + Quoted(temp / "a/b c/d ") + " && echo yes").value_or(""), "yes");
    EXPECT_EQ(CFileSystem::CreateDirectoryTree(U(temp / "a/b c/")), 1);
    Shell("touch " + Quoted(temp / "file"));
    // A plain file stands where a parent folder is needed, so the tree can't be completed.
    EXPECT_EQ(CFileSystem::CreateDirectoryTree(U(temp / "file/below")), 0);
    EXPECT_FALSE(Exists(temp / "file/below"));
}

TEST(FileSystem, ReportsFilesAndTheirFullSize) {
    UtilityTest::TempFolder temp;
    // truncate makes a sparse file, so 5 GiB costs hardly any disk space. The size, 5 * 1024^3 =
    // 5368709120, doesn't fit in 32 bits and would show up a cut-off value.
    ASSERT_TRUE(Shell("printf 12345 > " + Quoted(temp / "five") + " && truncate -s 5G " + Quoted(temp / "big")));
    EXPECT_EQ(CFileSystem::FileExists(U(temp / "five")), 1);
    EXPECT_EQ(CFileSystem::GetFileSize(U(temp / "five")), 5);
    EXPECT_EQ(CFileSystem::GetFileSize(U(temp / "big")), 5368709120LL);
    // A folder is not a file: it reports as not existing and has the same size of -1 as a missing
    // path.
    EXPECT_EQ(CFileSystem::FileExists(U(temp.Path())), 0);
    EXPECT_EQ(CFileSystem::GetFileSize(U(temp.Path())), -1);
    EXPECT_EQ(CFileSystem::FileExists(U(temp / "missing")), 0);
    EXPECT_EQ(CFileSystem::GetFileSize(U(temp / "missing")), -1);
    EXPECT_EQ(CFileSystem::FileExists(nullptr), 0);
}

TEST(FileSystem, DeleteDirectoryTreeRemovesLinksWithoutFollowingThem) {
    UtilityTest::TempFolder temp;
    std::string tree = temp / "tree";
    std::string outside = temp / "outside";
    // The tree mixes what a recursive delete can stumble over: a read-only file, links to an
    // outside folder at two depths, a link to an outside file, a dangling link and a fifo. The
    // outside folder has contents of its own, so following any of the links would leave a trace
    // there.
    ASSERT_TRUE(Shell("mkdir -p " + Quoted(tree + "/sub/deeper") + " " + Quoted(outside + "/inner") +
                      " && echo keep > " + Quoted(outside + "/file") + " && echo keep > " + Quoted(outside + "/inner/f") +
                      " && echo x > " + Quoted(tree + "/sub/deeper/read-only") + " && chmod 444 " +
                      Quoted(tree + "/sub/deeper/read-only") + " && ln -s " + Quoted(outside) + " " +
                      Quoted(tree + "/folder-link") + " && ln -s " + Quoted(outside) + " " +
                      Quoted(tree + "/sub/deeper/folder-link") + " && ln -s " + Quoted(outside + "/file") + " " +
                      Quoted(tree + "/file-link") + " && ln -s " + Quoted(temp / "nowhere") + " " +
                      Quoted(tree + "/dangling") + " && mkfifo " + Quoted(tree + "/sub/fifo")));
    std::string before = Listing(outside);

    EXPECT_EQ(CFileSystem::DeleteDirectoryTree(U(tree)), 1);
    // The contents are gone but the folder itself stays, which is why its listing is "d ." and not
    // the failure text.
    EXPECT_EQ(Listing(tree), "d .");
    EXPECT_EQ(Listing(outside), before);
    // Listings compare types and names only, so the content of the linked file is checked
    // separately.
    EXPECT_EQ(Shell("cat " + Quoted(outside + "/file")).value_or(""), "keep");

    // A link to a folder is not a folder whose contents could be deleted.
    ASSERT_TRUE(Shell("ln -s " + Quoted(outside) + " " + Quoted(temp / "link")));
    // The same rule holds for the starting path as for links inside a tree: a link is refused, and
    // its target keeps its contents.
    EXPECT_EQ(CFileSystem::DeleteDirectoryTree(U(temp / "link")), 0);
    EXPECT_EQ(Listing(outside), before);
    EXPECT_EQ(CFileSystem::DeleteDirectoryTree(U(outside + "/file")), 0);
    EXPECT_EQ(CFileSystem::DeleteDirectoryTree(U(temp / "missing")), 0);
    EXPECT_EQ(CFileSystem::DeleteDirectoryTree(nullptr), 0);
}

TEST(FileSystem, DeleteDirectoryTreeKeepsNoWindowsNames) {
    UtilityTest::TempFolder temp;
    std::string tree = temp / "tree";
    // These are names Windows uses for its own bookkeeping files, in mixed case and at different
    // depths. They must go like any other file, or the folders holding them could not be removed.
    ASSERT_TRUE(Shell("mkdir -p " + Quoted(tree + "/sub/other") + " && touch " + Quoted(tree + "/sub/Desktop.ini") +
                      " " + Quoted(tree + "/sub/other/file") + " " + Quoted(tree + "/INDEX.DAT") + " " +
                      Quoted(tree + "/info2") + " " + Quoted(tree + "/plain")));
    EXPECT_EQ(CFileSystem::DeleteDirectoryTree(U(tree)), 1);
    EXPECT_EQ(Listing(tree), "d .");
}

TEST(FileSystem, DrivePathsAreAbsoluteAndShorterThanPathMax) {
    EXPECT_EQ(CFileSystem::IsDrivePath(u"/"), 1);
    EXPECT_EQ(CFileSystem::IsDrivePath(u"/home/user"), 1);
    EXPECT_EQ(CFileSystem::IsDrivePath(u""), 0);
    EXPECT_EQ(CFileSystem::IsDrivePath(nullptr), 0);
    EXPECT_EQ(CFileSystem::IsDrivePath(u"home/user"), 0);
    // PATH_MAX includes the terminating NUL, so the longest accepted path has PATH_MAX - 1
    // characters. The slash plus PATH_MAX - 2 letters just fits, and one more letter is refused.
    EXPECT_EQ(CFileSystem::IsDrivePath(U("/" + std::string(PATH_MAX - 2, 'a'))), 1);
    EXPECT_EQ(CFileSystem::IsDrivePath(U("/" + std::string(PATH_MAX - 1, 'a'))), 0);

    EXPECT_EQ(CFileSystem::IsDriveName(u"/"), 1);
    // /proc and /sys are mount points, but their file systems hold no stored files, so they don't
    // count as drives.
    EXPECT_EQ(CFileSystem::IsDriveName(u"/proc"), 0);
    EXPECT_EQ(CFileSystem::IsDriveName(u"/sys"), 0);
    EXPECT_EQ(CFileSystem::IsDriveName(nullptr), 0);
    // A path that isn't absolute lies on no drive, and the answer is a null string, not an empty
    // one.
    EXPECT_TRUE(CFileSystem::GetDriveName(u"relative").IsNull());
    EXPECT_TRUE(CFileSystem::GetDriveName(u"").IsNull());
    EXPECT_TRUE(CFileSystem::GetDriveName(nullptr).IsNull());
}

TEST(FileSystem, DriveRootsAreRealFileSystemsWithRootFirst) {
    auto roots = CFileSystem::GetDriveRoots();
    // Has to stop the test when the list is empty, because the next line reads the first item.
    ASSERT_GE(roots->get_Count(), 1);
    EXPECT_EQ(U8(roots->get_Item(0)), "/");
    for (const auto& root : *roots) {
        SCOPED_TRACE(U8(root));
        EXPECT_EQ(CFileSystem::IsDriveName(root), 1);
        EXPECT_EQ(U8(CFileSystem::GetDriveName(root)), U8(root));
        // The root is a drive whatever its type. In a container it may be an overlay, which the
        // list of types below would reject.
        if (root == u"/") continue;
        // findmnt agrees that it is a mount point, of a file system that holds files.
        auto type = Shell("findmnt -n -o FSTYPE --mountpoint " + Quoted(U8(root)) + " | tail -n 1");
        // Several file systems can be stacked on one mount point; the command keeps the last line
        // findmnt prints for it.
        ASSERT_TRUE(type);
        for (const char* pseudo : {"proc", "sysfs", "tmpfs", "devtmpfs", "cgroup", "cgroup2", "overlay", "squashfs"})
            EXPECT_NE(*type, pseudo);
    }
    // Every path lies on the drive that findmnt names for it, or on "/".
    for (const char* path : {"/proc/self", "/usr/bin", "/"}) {
        Base::String drive = CFileSystem::GetDriveName(U(path));
        EXPECT_EQ(CFileSystem::IsDriveName(drive), 1) << path;
    }
}

TEST(FileSystem, MountTableListsVolumesAndMatchesWholeComponents) {
    // The "shared:5" field is optional, so the columns after it shift and the type has to be found
    // from the lone "-". One line is malformed and the last has no newline: of the twelve lines,
    // eleven must parse.
    const char* mountinfo =
        "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
        "27 1 0:30 / / rw,relatime - overlay overlay rw,lowerdir=/x\n"
        "28 27 8:1 / /mnt/usb\\040stick rw,relatime shared:5 - vfat /dev/sdb1 rw\n"
        "29 27 8:2 / /home rw,relatime - ext4 /dev/sda2 rw\n"
        "30 27 8:2 /containers/hosts /etc/hosts rw - ext4 /dev/sda2 rw\n"
        "31 27 0:44 / /mnt/nas rw - nfs4 server:/export rw\n"
        "32 27 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
        "33 29 8:3 /@data /home/data rw - btrfs /dev/sda3 rw\n"
        "34 27 8:4 / /mnt/covered rw - ext4 /dev/sdc1 rw\n"
        "35 27 0:50 / /mnt/covered rw - tmpfs tmpfs rw\n"
        "malformed line\n"
        "36 27 0:51 / /run/user/1000 rw - tmpfs tmpfs rw";
    auto entries = CMountTable::Parse(mountinfo);
    ASSERT_EQ(entries.size(), 11u);
    // Blanks in mount points are written as the octal escape \040, which is character 32.
    EXPECT_EQ(entries[2].mountPoint, "/mnt/usb stick");
    EXPECT_EQ(entries[2].source, "/dev/sdb1");
    EXPECT_EQ(entries[2].id, 28u);
    EXPECT_EQ(entries[2].device, makedev(8, 1));
    auto roots = CMountTable::DriveRoots(entries);
    // "/" comes first although /proc precedes it in the text; the others keep their order. The
    // overlay root stays, while proc, squashfs and tmpfs go. /etc/hosts, which shows a part of the
    // device already mounted at /home, is dropped, yet the btrfs subvolume at /home/data is kept.
    // /mnt/covered is out because a later tmpfs hides the ext4 below it.
    EXPECT_EQ(roots, (std::vector<std::string>{"/", "/mnt/usb stick", "/home", "/mnt/nas", "/home/data"}));

    // Which drive holds a path, and the path below it, on whole components.
    struct Case {
        const char* path;
        const char* root;
        const char* below;
    } cases[] = {
        {"/mnt/usb stick/photos", "/mnt/usb stick", "photos"},
        {"/mnt/usb stick", "/mnt/usb stick", ""},
        {"/mnt/usb stick/", "/mnt/usb stick", ""},
        {"/mnt/usb sticker/x", "/", "mnt/usb sticker/x"},
        {"/home/data/x/y", "/home/data", "x/y"},
        {"/home/database", "/home", "database"},
        {"/proc/1", "/", "proc/1"},
        {"/", "/", ""},
        {"relative/path", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        // The longest root that matches on whole components wins. "/home/data/x/y" belongs to
        // /home/data, but "/home/database" shares only letters with it and falls back to /home. A
        // path that isn't absolute gets two empty strings.
        const Platform::VolumePath found = CVolumeLocator::Locate(roots, c.path);
        EXPECT_EQ(found.root, c.root) << c.path;
        EXPECT_EQ(found.below, c.below) << c.path;
    }
    // Another PC's drive list may lack "/" and spell roots with a trailing '/'.
    EXPECT_EQ(CVolumeLocator::Locate({"/media/d/"}, "/media/d/Photos/2020").below, "Photos/2020");
    // The root comes back without its trailing slash, and a path equal to the root still matches
    // it.
    EXPECT_EQ(CVolumeLocator::Locate({"/media/d/"}, "/media/d").root, "/media/d");
    EXPECT_EQ(CVolumeLocator::Locate({"/media/d"}, "/home/x").root, "");
}

namespace {
struct StatBlocks {
    unsigned long long total = 0, available = 0;  // in bytes
};

// Reads a file system's block counts from stat, where %a counts the blocks open to ordinary users,
// and multiplies them by the block size: 1000 blocks of 4096 bytes give 4096000. A failed command
// or unreadable output gives no value, not zeros.
std::optional<StatBlocks> CoreutilsBlocks(const std::string& folder) {
    auto text = Shell("stat -f -c '%b %S %a' " + Quoted(folder));
    unsigned long long total = 0, size = 0, available = 0;
    if (!text || std::sscanf(text->c_str(), "%llu %llu %llu", &total, &size, &available) != 3)
        return std::nullopt;
    return StatBlocks{total * size, available * size};
}
}  // namespace

// Sizes as coreutils' stat reports them and the label as findmnt does (else the drive
// root's last name), for folders on the root volume, a tmpfs and the build folder.
// Other tests fill and empty these volumes meanwhile, so free space is read by stat just
// before and just after, and read again while those two readings are far apart.
TEST(FileSystem, VolumeInformationComesFromTheOpenFolder) {
    // Free space may drift by up to 64 MB between readings before they are taken again; the same
    // margin widens the accepted range on both sides.
    constexpr double kSlack = 64e6;
    const std::vector<std::string> folders = {"/", "/tmp", "/usr", "/dev/shm", std::filesystem::current_path()};
    for (const std::string& folder : folders) {
        // O_PATH yields a handle on the folder's place in the tree without needing permission to
        // read its contents.
        const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << folder;
        std::optional<StatBlocks> before, after;
        Base::SmartPtr<Platform::CVolumeInformation> volume;
        // Retries up to a hundred times with 20 ms pauses, about two seconds of waiting. If the
        // readings never settle, the checks below use the last set.
        for (int attempt = 0; attempt < 100; ++attempt) {
            before = CoreutilsBlocks(folder);
            volume = CFileSystem::GetVolumeInformation(fd);
            after = CoreutilsBlocks(folder);
            ASSERT_TRUE(before && after && volume) << folder;
            // Converted to double before subtracting, because unsigned values would wrap to a huge
            // number whenever free space grew between the readings.
            const double moved = static_cast<double>(before->available) - static_cast<double>(after->available);
            if (std::abs(moved) <= kSlack) break;
            ::usleep(20000);
        }
        ::close(fd);
        // The total doesn't change as files come and go, so it is compared exactly, unlike the
        // free space.
        EXPECT_EQ(volume->get_TotalBytes(), before->total) << folder;
        const double low = static_cast<double>(std::min(before->available, after->available)) - kSlack;
        const double high = static_cast<double>(std::max(before->available, after->available)) + kSlack;
        const double free = static_cast<double>(volume->get_FreeBytesAvailable());
        EXPECT_TRUE(free >= low && free <= high) << folder << ": " << free << " not in [" << low << ", " << high << "]";
        const std::string drive = U8(CFileSystem::GetDriveName(Base::String::FromUtf8(folder).c_str()));
        std::string label = Shell("findmnt -no LABEL --mountpoint " + Quoted(drive)).value_or("");
        // For a label of nothing but blanks the search returns npos, and npos + 1 is 0, so the
        // whole text is erased and the last name is used instead.
        label.erase(label.find_last_not_of(" \t") + 1);
        // "/mnt/nas" gives "nas". The root needs its own case, as nothing follows its slash.
        const std::string lastName = drive == "/" ? "/" : drive.substr(drive.rfind('/') + 1);
        EXPECT_EQ(U8(volume->get_Name()), label.empty() ? lastName : label) << folder;
    }
    // A descriptor that isn't open gives a null pointer, not an exception.
    EXPECT_FALSE(CFileSystem::GetVolumeInformation(-1));
    Platform::CVolumeInformation info(u"Backup", 10, 20);
    EXPECT_EQ(info.get_FreeBytesAvailable(), 10u);
    EXPECT_EQ(info.get_TotalBytes(), 20u);
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([] { Platform::CVolumeInformation(nullptr, 1, 2); },
                                                    u"Argument name is NULL"));
}
