// A run's copies are told done only where their own volume took them. The volume that
// fails is an ext4 stick image, mounted errors=remount-ro, on a loop device whose image
// lies on a tmpfs with room for only so many bytes more: past them the device takes no
// writes. Another program's sync of the stick, forced once a copy stands at its name,
// then aborts the stick's journal, and the kernel refuses the volume's writes from then
// on, answering its flushes EROFS. A healthy volume beside it in the same run keeps its
// copies done. What tells the truth comes from outside: the stick repaired (room again,
// e2fsck, mounted anew) must hold every file the run told done, byte for byte, and the
// next run must leave both trees alike (the synchroniser tests' manifest script).
#include "EndedProcess.h"
#include "ForcedFlush.h"
#include "SyncFixture.h"
#include "SyncLoopbackPeer.h"
#include "VolumeContents.h"

#include "zelviolib/local/records/CAbandonedSteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace ZelvioLibTests {
namespace {

namespace fs = std::filesystem;
using NameList = std::vector<std::string>;
using Volume = PrivateMounts::Volume;

constexpr std::size_t kCopyBytes = 6 << 20;
constexpr int kCopies = 3;

// Where the run writes: on this PC's own volume, or on the other PC's through its server.
enum class Road { ThisPc, ThePeer };
const char* NameOf(Road road) { return road == Road::ThisPc ? "on this PC" : "on the peer"; }

// What a run told of its copies, by their paths below the source folder.
struct Told {
    NameList sent;
    NameList failed;
};

class FlushPerVolume : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        if (::geteuid() != 0 && !PrivateMounts::Required())
            GTEST_SKIP() << "mounting a volume image needs root";
        for (const std::string& folder : {backing, stick, healthy})
            fs::create_directories(folder);
        if (!mounts.Tmpfs(backing, "128m") || !mounts.Tmpfs(healthy, "64m")) {
            if (PrivateMounts::Required())
                FAIL() << "cannot mount a tmpfs";
            GTEST_SKIP() << "cannot mount a tmpfs";
        }
        right = stick + "/S";
    }

    // A fresh stick with the folder S, whose device takes `room` bytes more.
    void MakeStick(std::size_t room) {
        ::umount2(stick.c_str(), MNT_DETACH);
        ::unlink(image.c_str());
        ASSERT_EQ(::mount(nullptr, backing.c_str(), nullptr, MS_REMOUNT, "size=128m"), 0);
        ASSERT_TRUE(mounts.Image(Volume::Ext4, image, stick, "errors=remount-ro")) << mounts.Told();
        fs::create_directories(right);
        ASSERT_TRUE(PrivateMounts::SyncVolume(right));
        struct statvfs backed {};
        ASSERT_EQ(::statvfs(backing.c_str(), &backed), 0);
        const std::size_t used = (backed.f_blocks - backed.f_bfree) * backed.f_frsize;
        const std::string size = "size=" + std::to_string((used + room) >> 10) + "k";
        ASSERT_EQ(::mount(nullptr, backing.c_str(), nullptr, MS_REMOUNT, size.c_str()), 0) << size;
    }
    // The errno value with which the stick refuses a new file now; 0 when it takes it.
    int RefusesFiles() const {
        const std::string probe = right + "/probe";
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return errno;
        ::close(fd);
        ::unlink(probe.c_str());
        return 0;
    }
    // Room for the image again, and the stick repaired and mounted anew from what
    // reached its device.
    void Repair() {
        ::umount2(stick.c_str(), MNT_DETACH);
        ASSERT_EQ(::mount(nullptr, backing.c_str(), nullptr, MS_REMOUNT, "size=128m"), 0);
        Run("e2fsck -fy '" + image + "' >/dev/null 2>&1");
        ASSERT_TRUE(mounts.MountAgain(Volume::Ext4, image, stick, PrivateMounts::Device::AsItComes)) << mounts.Told();
    }

    // `count` files of random bytes below left/folder.
    void MakeSources(const std::string& folder, int count) {
        std::mt19937_64 random(static_cast<unsigned>(folder.size() + count));
        for (int i = 0; i < count; ++i) {
            std::string bytes(kCopyBytes, '\0');
            for (char& byte : bytes)
                byte = static_cast<char>(random());
            MakeFile((folder.empty() ? left : left + "/" + folder) + "/f" + std::to_string(i), bytes, 1600000000 + i);
        }
    }
    IFileSystem* There(std::unique_ptr<SyncLoopbackPeer>& peer, Road road) {
        if (road == Road::ThisPc)
            return rightFileSystem.get();
        peer = std::make_unique<SyncLoopbackPeer>();
        return peer->fileSystem.get();
    }

    // A run from left to right by `road` in a process of its own, which ends with it (as
    // the program is closed before the stick is repaired); the stick is flushed from
    // outside once `forcedAfter` copies stand at their names (0: never).
    Told RunThatEnds(Road road, int forcedAfter) {
        const std::string said = temp.Bytes("told");
        ExitOfEndedProcess(state, [&] {
            std::optional<ForcedFlush> forced;
            if (forcedAfter > 0)
                forced.emplace(right, forcedAfter);
            std::unique_ptr<SyncLoopbackPeer> peer;
            IFileSystem* there = There(peer, road);
            lastSync = NewSynchronizer(SyncLeftToRight, ConflictResolution::MakeCopies, nullptr, there);
            RunSync(lastSync, nullptr, nullptr, there);
            std::ofstream out(said);
            for (const std::string& path : SentPaths())
                out << "sent " << path << "\n";
            for (const std::string& path : Relative(lastSync->get_SyncLog()->get_SendFailures(), left))
                out << "failed " << path << "\n";
            return 0;
        });
        Told told;
        std::istringstream lines(Read(said));
        for (std::string kind, path; lines >> kind >> path;)
            (kind == "sent" ? told.sent : told.failed).push_back(path);
        return told;
    }

    const std::string backing = temp.Bytes("backing");
    const std::string image = backing + "/stick.img";
    const std::string stick = temp.Bytes("stick");
    const std::string healthy = temp.Bytes("healthy");
    const std::string state = temp.Bytes("state");
    PrivateMounts mounts;
};

// The stick stops taking writes in the middle of one copy or another, and is flushed from
// outside once that copy stands at its name: no copy is told done that the repaired stick
// lacks, each copy is told done or failed, and the next run (after the program's next
// start) copies exactly the failed ones and leaves both trees alike. With room for the
// whole run, every copy is done.
TEST_F(FlushPerVolume, NoCopyIsToldDoneThatAStickTurnedReadOnlyLacksOnceRepaired) {
    struct Case {
        const char* what;
        double roomInCopies; // what the stick's device takes before it stops
        int forcedAfter;     // the copies at their names when the stick is flushed from outside
    };
    const Case cases[] = {
        {"stops in the first copy", 0.5, 1},
        {"stops in the second copy", 1.5, 2},
        {"stops in the last copy", kCopies - 0.5, kCopies},
        {"takes the whole run", kCopies + 2, 1},
    };
    MakeSources("", kCopies);
    NameList all;
    for (int i = 0; i < kCopies; ++i)
        all.push_back("f" + std::to_string(i));
    for (const Road road : {Road::ThisPc, Road::ThePeer})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(NameOf(road)) + ", the stick " + c.what);
            MakeStick(static_cast<std::size_t>(c.roomInCopies * kCopyBytes));
            Told told = RunThatEnds(road, c.forcedAfter);
            // The kernel gave up on the stick: it takes no writes now, as one mounted
            // errors=remount-ro after a write error.
            EXPECT_EQ(RefusesFiles(), c.roomInCopies < kCopies ? EROFS : 0);
            Repair();
            for (const std::string& path : told.sent)
                EXPECT_TRUE(Exists(right + "/" + path) && Read(right + "/" + path) == Read(left + "/" + path))
                    << path << " was told done and is not on the stick";
            NameList each = told.sent;
            each.insert(each.end(), told.failed.begin(), told.failed.end());
            std::sort(each.begin(), each.end());
            EXPECT_EQ(each, all) << "each copy is told done or failed, once";
            if (c.roomInCopies > kCopies) {
                EXPECT_EQ(told.failed, NameList{});
            }

            CAbandonedSteps::RemoveAbandoned(state);
            std::unique_ptr<SyncLoopbackPeer> peer;
            IFileSystem* there = There(peer, road);
            lastSync = NewSynchronizer(SyncLeftToRight, ConflictResolution::MakeCopies, nullptr, there);
            EXPECT_EQ(RunSync(lastSync, nullptr, nullptr, there), SyncResult::Success);
            std::sort(told.failed.begin(), told.failed.end());
            EXPECT_EQ(SentPaths(), told.failed);
            EXPECT_EQ(Manifest(left), Manifest(right));
        }
}

// One run fills two folders, one on a healthy volume and one on a stick whose device stops
// taking writes: the healthy volume's copies stay done and at their names (none taken back
// to a Trash), and only the stick's are failures, all with the stick's error.
TEST_F(FlushPerVolume, AFailingStickFailsOnlyItsOwnCopiesAndLeavesAHealthyVolumesDone) {
    MakeSources("ok", kCopies);
    MakeSources("bad", kCopies);
    for (const Road road : {Road::ThisPc, Road::ThePeer}) {
        SCOPED_TRACE(NameOf(road));
        MakeStick(kCopyBytes + kCopyBytes / 2);
        Run("rm -rf '" + healthy + "'/*");
        fs::create_directories(healthy + "/ok");
        fs::create_directories(right + "/bad");
        std::unique_ptr<SyncLoopbackPeer> peer;
        IFileSystem* there = There(peer, road);
        lastSync = Base::MakeSmart<CFolderSynchronizer>();
        lastSync->set_SyncDirection(SyncLeftToRight);
        for (const auto& [from, to] : {std::pair{left + "/ok", healthy + "/ok"}, {left + "/bad", right + "/bad"}})
            lastSync->AddFolderPair(Base::MakeSmart<CFolderPair>(
                Base::MakeSmart<CFolder>(Base::String::FromUtf8(from), leftFileSystem.get()),
                Base::MakeSmart<CFolder>(Base::String::FromUtf8(to), there)));
        EXPECT_EQ(RunSync(lastSync, nullptr, nullptr, there), SyncResult::SuccessWithFailures);

        EXPECT_EQ(SentPaths(), (NameList{"ok/f0", "ok/f1", "ok/f2"}));
        const auto failures = lastSync->get_SyncLog()->get_SendFailures();
        EXPECT_EQ(Relative(failures, left), (NameList{"bad/f0", "bad/f1", "bad/f2"}));
        std::set<std::string> errors;
        for (const Base::String& failure : *failures) {
            const std::string line = failure.ToUtf8();
            errors.insert(line.find(" (") != std::string::npos ? line.substr(line.rfind(" (")) : "no error");
        }
        EXPECT_EQ(errors.size(), 1u) << "one volume, one error";
        for (int i = 0; i < kCopies; ++i) {
            const std::string name = "/ok/f" + std::to_string(i);
            EXPECT_TRUE(Read(healthy + name) == Read(left + name)) << name << " is not at its name";
        }
        EXPECT_EQ(VolumeContents::Trashed({healthy + "/.Trash-0", dataHome.Path() + "/Trash"}).size(), 0u);
    }
}

} // namespace
} // namespace ZelvioLibTests
