// What a change time read before a step proves on the volumes users carry files on,
// whose drivers may leave a file's time as it was across a write: ext4 with small
// inodes and the exFAT driver keep whole seconds, the NTFS driver runs through FUSE
// like them, and the FAT driver moves no time on a write at all. A move off such a
// volume loses no save made while it copies, and a lost peer's half file that the user
// saved into goes to the Trash, never deleted for good.
#include "InjectedCalls.h"
#include "PrivateMounts.h"
#include "TempFolder.h"
#include "VolumeContents.h"

#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/local/CVolumeClocks.h"
#include "zelviolib/local/records/CRemovalPolicy.h"
#include "zelviolib/local/records/CRemover.h"
#include "zelviolib/model/FileSystemDefs.h"
#include "zelviolib/remote/CPeerFileSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ZelvioLibTests {
namespace {

using namespace ZelvioLib;
namespace fs = std::filesystem;
using Volume = PrivateMounts::Volume;

using VolumeContents::Read;

// The bytes as runs of one byte each ("1048576 'o', 2097152 's'"), short enough to show.
std::string Runs(const std::string& bytes) {
    std::string runs;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = std::min(bytes.find_first_not_of(bytes[at], at), bytes.size());
        runs += (runs.empty() ? "" : ", ") + std::to_string(end - at) + " '" + bytes[at] + "'";
        at = end;
    }
    return runs.empty() ? "nothing" : runs;
}

bool Exists(const std::string& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

// Writes over the file's bytes where it stands, as a program that saves in place does
// (the FAT driver used here writes no further into a file it did not make empty).
bool SaveInPlace(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const bool written = fd >= 0 && ::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
    return fd >= 0 && ::close(fd) == 0 && written;
}

// A fresh volume of each kind, with a folder of the user's on it, and a folder and the
// Trash of the user's home outside it.
class OnAVolumeOfCoarseTimes : public ::testing::TestWithParam<Volume> {
protected:
    void SetUp() override {
        if (::geteuid() != 0 && !PrivateMounts::Required())
            GTEST_SKIP() << "mounting a volume image needs root";
        fs::create_directories(volume);
        if (!mounts.Image(GetParam(), image, volume)) {
            if (PrivateMounts::Required())
                FAIL() << "cannot mount a " << PrivateMounts::Name(GetParam()) << " image: " << mounts.Told();
            GTEST_SKIP() << "cannot mount a " << PrivateMounts::Name(GetParam()) << " image: " << mounts.Told();
        }
        fs::create_directories(folder);
        fs::create_directories(home);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }

    // What the volume's Trash and the home's hold, by contents.
    std::vector<std::string> Trashed() const {
        return VolumeContents::Trashed({volume + "/.Trash-" + std::to_string(::geteuid()), data + "/Trash"});
    }

    // Moves the file `name` of the user's folder into the home folder as the program
    // moves a file. With `save`, the user saves those bytes into it in place once the
    // copy has begun (at the copy's first write).
    struct Moved {
        bool reported = false; // the move said it was done
        bool saved = false;    // the save was made
        bool kept = false;     // the source is still there
        std::string holds;     // what the source holds when kept, else the destination
    };
    Moved MoveOff(const std::string& name, const std::string* save) {
        const std::string source = folder + "/" + name, dest = home + "/" + name;
        Moved moved;
        const InjectedCalls::WriteGuard userSaves([&](int fd) {
            const bool copying = InjectedCalls::PathOf(fd).find("/.quolvex-move-") != std::string::npos;
            if (save != nullptr && !moved.saved && copying)
                moved.saved = SaveInPlace(source, *save);
            return 0;
        });
        moved.reported = local->RenameFile(Base::String::FromUtf8(source).c_str(),
                                           Base::String::FromUtf8(dest).c_str()) != FALSE;
        moved.kept = Exists(source);
        moved.holds = Runs(Read(moved.kept ? source : dest));
        return moved;
    }

    TempFolder temp;
    const std::string image = temp.Bytes("volume.img");
    const std::string volume = temp.Bytes("stick");
    const std::string folder = volume + "/Documents";
    const std::string home = temp.Bytes("home");
    const std::string data = temp.Bytes("data");
    const Base::SmartPtr<CLocalFileSystem> local = Base::MakeSmart<CLocalFileSystem>();
    PrivateMounts mounts; // unmounted before the folder goes
    const std::string before = std::string(3 << 20, 'o'), saved = std::string(3 << 20, 's');
};

// A file moved off the volume while the user saves into it: no byte of the save is
// lost. Either the source stays with the save and the move fails, or the copy holds
// the save and the source went. A file nobody writes meanwhile moves, whether it was
// written just before or long ago.
TEST_P(OnAVolumeOfCoarseTimes, AMoveLosesNoSaveMadeWhileItCopies) {
    struct Case {
        const char* name;
        bool longAgo; // written more than any volume's time unit before the move
        bool savedMeanwhile;
    };
    const Case cases[] = {
        {"saved-into.bin", false, true},
        {"written-just-before.bin", false, false},
        {"written-long-ago.bin", true, false},
    };
    for (const Case& c : cases) {
        if (c.longAgo)
            std::ofstream(folder + "/" + c.name, std::ios::binary) << before;
    }
    const auto agedFrom = std::chrono::steady_clock::now();
    for (const Case& c : cases) {
        if (c.longAgo)
            std::this_thread::sleep_until(agedFrom + std::chrono::milliseconds(2500));
        else
            std::ofstream(folder + "/" + c.name, std::ios::binary) << before;
        const Moved moved = MoveOff(c.name, c.savedMeanwhile ? &saved : nullptr);
        EXPECT_EQ(moved.saved, c.savedMeanwhile) << c.name;
        EXPECT_EQ(moved.reported, !moved.kept) << c.name;
        EXPECT_EQ(moved.holds, Runs(c.savedMeanwhile ? saved : before))
            << c.name << (moved.kept ? ": the source kept" : ": the source went");
        if (!c.savedMeanwhile) {
            EXPECT_FALSE(moved.kept) << c.name;
        }
    }
    EXPECT_TRUE(Trashed().empty());
}

// The volumes whose change times a test can put ahead of the clock: the FAT and exFAT
// drivers take them from the last-write time a program sets, and ext4's are set in
// the image. (The NTFS driver sets them itself.)
class OnAVolumeOfTimesAhead : public OnAVolumeOfCoarseTimes {};

// A file whose change time is an hour ahead of the clock (written while the clock was
// wrong) cannot wait that out: its time proves a save made while it is copied all the
// same, for a write now stamps the time now. It moves, and a save is not lost.
TEST_P(OnAVolumeOfTimesAhead, AChangeTimeAheadOfTheClockStillShowsASave) {
    const char* names[] = {"saved-into.bin", "unchanged.bin"};
    const std::time_t ahead = std::time(nullptr) + 3600;
    for (const char* name : names)
        std::ofstream(folder + "/" + name, std::ios::binary) << before;
    if (GetParam() == Volume::Ext4) {
        ASSERT_TRUE(mounts.Unmount(image, volume)) << mounts.Told();
        for (const char* name : names)
            ASSERT_EQ(std::system(("debugfs -w -R 'set_inode_field /Documents/" + std::string(name) + " ctime @" +
                                   std::to_string(ahead) + "' '" + image + "' >/dev/null 2>&1")
                                      .c_str()),
                      0);
        ASSERT_TRUE(mounts.MountAgain(GetParam(), image, volume, PrivateMounts::Device::AsItComes)) << mounts.Told();
    } else {
        const struct timespec times[2] = {{ahead, 0}, {ahead, 0}};
        for (const char* name : names)
            ASSERT_EQ(::utimensat(AT_FDCWD, (folder + "/" + name).c_str(), times, 0), 0);
    }
    for (const char* name : names) {
        struct stat status {};
        ASSERT_EQ(::stat((folder + "/" + name).c_str(), &status), 0);
        ASSERT_GE(status.st_ctim.tv_sec, ahead - 1) << name;
    }
    const Moved savedInto = MoveOff(names[0], &saved);
    EXPECT_TRUE(savedInto.saved);
    EXPECT_EQ(savedInto.holds, Runs(saved)) << (savedInto.kept ? "the source kept" : "the source went");
    const Moved unchanged = MoveOff(names[1], nullptr);
    EXPECT_TRUE(unchanged.reported);
    EXPECT_FALSE(unchanged.kept);
    EXPECT_EQ(unchanged.holds, Runs(before));
}

// The other PC writes a new file; the user saves over it at once (within the same
// second), and then the connection is lost. The time the peer's last write left proves
// nothing where a write within the volume's time unit leaves it as it was: the file
// goes to the Trash with the user's save, never deleted for good.
TEST_P(OnAVolumeOfCoarseTimes, ALostPeersHalfFileTheUserSavedIntoGoesToTheTrash) {
    const std::string path = folder + "/report.txt";
    CPeerFileSession session(Base::MakeSmart<CLocalFileSystem>());
    const HANDLE handle =
        session.CreateFile(Base::String::FromUtf8(path).c_str(), GENERIC_WRITE, 0, CREATE_NEW, 0);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(session.Run([&](CLocalFileSystem& local) { return local.WriteFile_(handle, "half", 4, &written); }));
    std::ofstream(path) << "the user's version";
    session.EndConnection();
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(Trashed(), std::vector<std::string> {"the user's version"});
}

std::string VolumeName(const ::testing::TestParamInfo<Volume>& info) { return PrivateMounts::Name(info.param); }

INSTANTIATE_TEST_SUITE_P(Volumes, OnAVolumeOfCoarseTimes,
                         ::testing::Values(Volume::Ext4, Volume::Vfat, Volume::Exfat, Volume::Ntfs), VolumeName);
INSTANTIATE_TEST_SUITE_P(Volumes, OnAVolumeOfTimesAhead, ::testing::Values(Volume::Ext4, Volume::Vfat, Volume::Exfat),
                         VolumeName);

// What a change time read at a moment proves, at the edges of its volume's unit: a
// write while the clock is within a unit of it (either side) may leave it as it was.
TEST(ChangeTimeProof, ATimeProvesLaterWritesOnlyOnceTheClockIsAUnitPastIt) {
    using State = CRemovalPolicy::ChangeTimeState;
    constexpr long long second = 1000000000LL, changed = 1700000000 * second;
    const struct {
        const char* what;
        long long now;
        State state;
        long long until;
    } cases[] = {
        {"read as it was written", changed, State::Pending, changed + second},
        {"one ns short of a unit past it", changed + second - 1, State::Pending, changed + second},
        {"a unit past it", changed + second, State::Settled, 0},
        {"long past it", changed + 3600 * second, State::Settled, 0},
        {"ahead by less than a unit", changed - second + 1, State::Pending, changed + second},
        {"ahead by a unit, as a finer clock stamped it", changed - second, State::Pending, changed + second},
        {"ahead by a unit and as far as a clock leads", changed - second - CRemovalPolicy::kClockLead,
         State::Pending, changed + second},
        {"ahead by more than that", changed - second - CRemovalPolicy::kClockLead - 1, State::Ahead,
         changed - second},
        {"an hour ahead", changed - 3600 * second, State::Ahead, changed - second},
    };
    for (const auto& c : cases) {
        long long until = 0;
        EXPECT_EQ(CRemovalPolicy::JudgeChangeTime(changed, second, c.now, until), c.state) << c.what;
        EXPECT_EQ(until, c.until) << c.what;
    }
}

// A volume the type table does not know still shows its unit in its times: whole
// seconds (two, FAT-like, when even), whole milliseconds, and so on.
TEST(ChangeTimeProof, ATimeShowsTheGrainOfItsVolume) {
    constexpr long long second = 1000000000LL;
    const struct {
        long long changed;
        long long grain;
    } cases[] = {
        {1700000001 * second, second},
        {1700000000 * second, 2 * second},
        {1700000001 * second + 10000000, 10000000},
        {1700000001 * second + 123000000, 1000000},
        {1700000001 * second + 152309600, 100},
        {1700000001 * second + 152309601, 1},
        {-3 * second, second},
        {-3 * second + 500000000, 100000000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CVolumeClocks::GrainOf(c.changed), c.grain) << c.changed;
}

// A change time read ahead of the clock proves a file unchanged only until the clock
// comes within a unit of it; after that the file stays where it is.
TEST(ChangeTimeProof, AProofThatLapsedDeletesNothing) {
    TempFolder temp;
    std::ofstream(temp.Bytes("moved.txt")) << "copied";
    const int folder = ::open(temp.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int file = ::open(temp.Bytes("moved.txt").c_str(), O_RDONLY | O_CLOEXEC);
    CRemover::Written written;
    ASSERT_TRUE(CRemover::ReadWritten(file, written));
    written.provesUntil = CVolumeClocks::Now();
    EXPECT_EQ(CRemover::DeleteIfUnchanged(folder, "moved.txt", written), EBUSY);
    EXPECT_TRUE(Exists(temp.Bytes("moved.txt")));
    written.provesUntil = CVolumeClocks::Now() + 3600 * 1000000000LL;
    EXPECT_EQ(CRemover::DeleteIfUnchanged(folder, "moved.txt", written), 0);
    EXPECT_FALSE(Exists(temp.Bytes("moved.txt")));
    ::close(file);
    ::close(folder);
}

} // namespace
} // namespace ZelvioLibTests
