#include "LocalFixture.h"
#include "platform/VolumeInformation.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace ZelvioLibTests {
namespace {

// A link in a folder the peer can write, flipped by a second thread between a folder of
// the user's and a folder in /dev/shm while the file system that serves the peer is
// called through it. Each call judges the folder it opened and acts there, so whatever
// the timing, no call reads, changes, makes or removes anything in /dev/shm.
class LinkSwap : public LocalFixture {
protected:
    void SetUp() override {
        char pattern[] = "/dev/shm/quolvex-swap-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr) << "no writable /dev/shm";
        hidden = pattern;
        fs->set_HidesSystemInterfaces(true);
        ::mkdir(temp.Bytes("real").c_str(), 0755);
        Write(temp.Bytes("real/f"), "the user's own file");
        Write(hidden + "/f", "hidden");
        Write(hidden + "/only-hidden", "hidden");
        ::mkdir((hidden + "/hdir").c_str(), 0755);
        ::chmod((hidden + "/f").c_str(), 0644);
        ASSERT_EQ(::symlink(temp.Bytes("real").c_str(), temp.Bytes("link").c_str()), 0);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(hidden, ignored);
    }

    // Flips temp/link between the two folders (each flip one atomic rename) until told
    // to stop; counts the flips.
    void Flip() {
        const std::string link = temp.Bytes("link");
        const std::string next = temp.Bytes("link.next");
        const std::string targets[2] = {hidden, temp.Bytes("real")};
        for (unsigned n = 0; !stop.load(); ++n) {
            ::unlink(next.c_str());
            if (::symlink(targets[n % 2].c_str(), next.c_str()) == 0 && ::rename(next.c_str(), link.c_str()) == 0)
                flips.fetch_add(1);
        }
    }

    // The names in the hidden folder.
    std::set<std::string> HiddenNames() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(hidden))
            names.insert(entry.path().filename().string());
        return names;
    }

    std::string hidden;
    std::atomic<bool> stop{false};
    std::atomic<unsigned> flips{0};
};

TEST_F(LinkSwap, ALinkFlippedDuringCallsNeverReachesTheHiddenFolder) {
    struct stat before {};
    ASSERT_EQ(::stat((hidden + "/f").c_str(), &before), 0);
    // The two volumes' sizes tell their figures apart.
    const auto userVolume = fs->GetVolumeInformation_(temp.Text("real"));
    ASSERT_TRUE(userVolume);
    struct statvfs hiddenVolume {};
    ASSERT_EQ(::statvfs(hidden.c_str(), &hiddenVolume), 0);
    const std::uint64_t hiddenTotal = static_cast<std::uint64_t>(hiddenVolume.f_blocks) * hiddenVolume.f_frsize;
    ASSERT_NE(userVolume->get_TotalBytes(), hiddenTotal) << "the user's folder is on the hidden folder's volume";
    std::thread flipper([this] { Flip(); });

    constexpr int kRounds = 1500;
    int seenReal = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Reads: the user's file or nothing, never the hidden one's details or names.
        if (const auto info = fs->GetFileInfo(temp.Text("link/f"))) {
            EXPECT_EQ(info->get_Size(), 19u) << "round " << round;
            ++seenReal;
        }
        EXPECT_EQ(fs->GetFileAttributes_(temp.Text("link/only-hidden")), INVALID_FILE_ATTRIBUTES) << round;
        EXPECT_EQ(fs->FolderExists(temp.Text("link/hdir")), FALSE) << round;
        // The volume measured through the link is the user's or none, never the hidden one's.
        if (const auto volume = fs->GetVolumeInformation_(temp.Text("link"))) {
            EXPECT_EQ(volume->get_TotalBytes(), userVolume->get_TotalBytes()) << round;
        }
        const HANDLE handle = fs->CreateFile_(temp.Text("link/only-hidden"), GENERIC_READ, 0, OPEN_EXISTING, 0);
        EXPECT_EQ(handle, INVALID_HANDLE_VALUE) << round;
        if (handle != INVALID_HANDLE_VALUE)
            fs->CloseFile(handle);
        if (const auto files = fs->GetFiles(temp.Text("link"))) {
            EXPECT_TRUE(Find(files, u"only-hidden").IsNull()) << round;
        }
        // Changes: the attribute flips the user's file; nothing of the hidden folder's
        // is changed, made, moved or removed.
        fs->SetFileAttributes_(temp.Text("link/f"), round % 2 == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(fs->DeleteFile_(temp.Text("link/only-hidden")), FALSE) << round;
        EXPECT_EQ(fs->DeleteFolder(temp.Text("link/hdir")), FALSE) << round;
        EXPECT_EQ(fs->RenameFile(temp.Text("link/only-hidden"), temp.Text("taken")), FALSE) << round;
        // Two names of one folder: the folder is opened and judged once for both.
        EXPECT_EQ(fs->RenameFile(temp.Text("link/only-hidden"), temp.Text("link/moved")), FALSE) << round;
        fs->CreateFolder(temp.Text("link/made-" + std::to_string(round)));
        const HANDLE made = fs->CreateFile_(temp.Text("link/new-" + std::to_string(round)), GENERIC_WRITE, 0,
                                            CREATE_NEW, 0);
        if (made != INVALID_HANDLE_VALUE)
            fs->CloseFile(made);
        // A replace exchanges the user's file for the new version (the old one to the
        // Trash) or is refused; the hidden file is never exchanged nor trashed.
        if (round % 10 == 0) {
            const std::string fresh = "fresh-" + std::to_string(round);
            Write(temp.Bytes(fresh), "the user's own file");
            fs->ReplaceFile(temp.Text(fresh), temp.Text("link/f"));
        }
    }
    stop = true;
    flipper.join();

    EXPECT_GT(flips.load(), 0u);
    EXPECT_GT(seenReal, 0) << "the user's folder was reached through the link";
    EXPECT_EQ(HiddenNames(), (std::set<std::string>{"f", "hdir", "only-hidden"}));
    EXPECT_EQ(Read(hidden + "/f"), "hidden");
    struct stat after {};
    ASSERT_EQ(::stat((hidden + "/f").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_FALSE(Exists(temp.Bytes("taken")));
    EXPECT_FALSE(Exists(temp.Bytes("real/moved")));
    EXPECT_EQ(fs->GetOpenHandleCount(), 0);
}

} // namespace
} // namespace ZelvioLibTests
