// Nothing is lost, whatever fails during a synchronisation: every file's contents that
// existed before a run exist afterwards on one side or in that side's Trash, and no
// file holds contents that existed nowhere before (no partial copy under any name).
#include "FailingFolderReads.h"
#include "FaultInjectingFileSystem.h"
#include "SyncFixture.h"
#include "SyncLoopbackPeer.h"
#include "SyncTrees.h"

#include "zelviolib/sync/CScriptedConflictResolver.h"

#include <cerrno>
#include <fstream>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

namespace ZelvioLibTests {
namespace {

const ConflictResolution kRules[] = {ConflictResolution::MakeCopies, ConflictResolution::UseLeft,
                                     ConflictResolution::UseRight, ConflictResolution::UseNewest};

const std::string kEmptyContents = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

class SyncFaults : public SyncFixture {
protected:
    // Every contents of before is still somewhere in after; after holds nothing new.
    static void ExpectNothingLost(const std::multiset<std::string>& before, const std::multiset<std::string>& after,
                                  const std::set<std::string>& alsoAllowed = {}) {
        for (const std::string& contents : before)
            EXPECT_GT(after.count(contents), 0u) << "lost: " << contents;
        for (const std::string& contents : after)
            EXPECT_TRUE(before.count(contents) != 0 || contents == kEmptyContents || alsoAllowed.count(contents) != 0)
                << "contents that existed nowhere before: " << contents;
    }
};

struct Fault {
    const char* name;
    std::function<void(FaultInjectingFileSystem&, FaultInjectingFileSystem&)> inject;
};

const Fault kFaults[] = {
    {"ThePeersVolumeRunsFull", [](auto&, auto& r) { r.writeBudget = 20000; }},
    {"ThisVolumeRunsFull", [](auto& l, auto&) { l.writeBudget = 3000; }},
    {"DeletionsFail", [](auto& l, auto& r) { l.failDelete = r.failDelete = {u"*"}; }},
    {"RenamesFail", [](auto& l, auto& r) { l.failRename = r.failRename = {u"*"}; }},
};

class SyncUnderFaults : public SyncFaults, public ::testing::WithParamInterface<Fault> {};

TEST_P(SyncUnderFaults, NothingIsLost) {
    int met = 0;
    for (ConflictResolution rule : kRules) {
        for (unsigned seed : {11u, 12u}) {
            SCOPED_TRACE("rule " + std::to_string(static_cast<int>(rule)) + ", seed " + std::to_string(seed));
            Run("rm -rf '" + left + "' '" + right + "' '" + dataHome.Path() + "/Trash'");
            ::mkdir(left.c_str(), 0755);
            ::mkdir(right.c_str(), 0755);
            SyncTrees(left, right, seed, SyncTrees::Conflicts::Any).Build();
            const auto before = Contents({left, right});
            FaultInjectingFileSystem leftFaults(leftFileSystem.get());
            FaultInjectingFileSystem rightFaults(rightFileSystem.get());
            GetParam().inject(leftFaults, rightFaults);
            lastSync = NewSynchronizer(SyncBothWays, rule, &leftFaults, &rightFaults);
            const SyncResult result = RunSync(lastSync, nullptr, &leftFaults, &rightFaults);
            ExpectNothingLost(before, Contents({left, right, dataHome.Path()}));
            auto log = lastSync->get_SyncLog();
            const int failures = log->get_SendFailures()->get_Count() + log->get_ReceiveFailures()->get_Count();
            met += failures > 0 ? 1 : 0;
            EXPECT_EQ(result, failures > 0 ? SyncResult::SuccessWithFailures : SyncResult::Success);
            EXPECT_EQ(Run("find '" + left + "' '" + right + "' -name '.quolvex-*'"), "");
        }
    }
    EXPECT_GE(met, 2) << "the trees met the fault too rarely";
}

INSTANTIATE_TEST_SUITE_P(Faults, SyncUnderFaults, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

// A small volume of its own for the peer's folder, in a mount namespace of this test
// process alone (it goes with the process). Needs root, which the test machines have.
class SyncFullVolume : public SyncFaults {
protected:
    void SetUp() override {
        SyncFaults::SetUp();
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            if (MustRunEverything())
                FAIL() << "cannot make a private mount namespace (needs root)";
            GTEST_SKIP() << "cannot make a private mount namespace (needs root)";
        }
        image = temp.Bytes("volume.img");
        volume = temp.Bytes("volume");
        ::mkdir(volume.c_str(), 0755);
        ASSERT_EQ(Run("truncate -s 24M '" + image + "' && mkfs.ext4 -q -F -m 0 '" + image + "' && mount -o loop '" +
                      image + "' '" + volume + "' && echo mounted 2>&1"),
                  "mounted\n");
        mounted = true;
        Run("rm -rf '" + right + "'");
        right = volume + "/right";
        ::mkdir(right.c_str(), 0755);
    }
    void TearDown() override {
        if (mounted)
            ::umount2(volume.c_str(), MNT_DETACH);
        SyncFaults::TearDown();
    }

    std::uint64_t FreeBytes() {
        struct statvfs info {};
        ::statvfs(volume.c_str(), &info);
        return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    }
    // Fills the volume, outside the synchronised folder, until less than a block more
    // than `room` bytes are left.
    void LeaveRoom(std::uint64_t room) {
        std::uint64_t chunk = 1ull << 40;
        while (FreeBytes() >= room + kBlock && chunk >= kBlock) {
            chunk = std::min(chunk, (FreeBytes() - room) / kBlock * kBlock);
            const std::string path = volume + "/filler-" + std::to_string(fillers++);
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            const int error = ::posix_fallocate(fd, 0, static_cast<off_t>(chunk));
            ::close(fd);
            if (error != 0) {
                ::unlink(path.c_str());
                chunk /= 2; // the file's own bookkeeping needs blocks too
            }
        }
    }
    std::set<std::string> Fillers() {
        const auto lines = Lines(Run("cd '" + volume + "' && sha256sum filler-* 2>/dev/null | cut -d' ' -f1"));
        return std::set<std::string>(lines.begin(), lines.end());
    }

    static constexpr std::uint64_t kBlock = 4096;
    std::string image;
    std::string volume;
    bool mounted = false;
    int fillers = 0;
};

class SyncFullVolumeByRule : public SyncFullVolume, public ::testing::WithParamInterface<ConflictResolution> {};

TEST_P(SyncFullVolumeByRule, NothingIsLostWhenThePeersVolumeRunsFullDuringTheRun) {
    // How much room the volume has left once the run starts copying: none, less than
    // the Trash needs to record a deletion, and less than a large file.
    for (std::uint64_t room : {0, 8192, 600000}) {
        SCOPED_TRACE("room " + std::to_string(room));
        Run("rm -rf '" + left + "' '" + right + "' '" + volume + "'/filler-* '" + volume + "'/.Trash* '" +
            dataHome.Path() + "/Trash'");
        ::mkdir(left.c_str(), 0755);
        ::mkdir(right.c_str(), 0755);
        SyncTrees(left, right, 21, SyncTrees::Conflicts::Any).Build();
        const auto before = Contents({left, right});
        FaultInjectingFileSystem peer(rightFileSystem.get());
        peer.beforeFirstCreate = [&] { LeaveRoom(room); };
        lastSync = NewSynchronizer(SyncBothWays, GetParam(), nullptr, &peer);
        EXPECT_EQ(RunSync(lastSync, nullptr, nullptr, &peer), SyncResult::SuccessWithFailures);
        ExpectNothingLost(before, Contents({left, volume, dataHome.Path()}), Fillers());
        EXPECT_EQ(Run("find '" + left + "' '" + right + "' -name '.quolvex-*' -size +0"), "")
            << "a partial file that could not go to the Trash is at least emptied";
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, SyncFullVolumeByRule, ::testing::ValuesIn(kRules),
                         [](const ::testing::TestParamInfo<ConflictResolution>& info) {
                             return "Rule" + std::to_string(static_cast<int>(info.param));
                         });

// The kept version fills the volume to the last block, so that the Trash has no room
// to record the other version: that version stays, and the conflict is a failure.
TEST_F(SyncFullVolume, AKeptVersionNeverCostsTheOtherOneItsPlaceInTheTrash) {
    for (ConflictResolution rule : {ConflictResolution::UseLeft, ConflictResolution::UseNewest}) {
        SCOPED_TRACE(static_cast<int>(rule));
        Run("rm -rf '" + right + "'/* '" + volume + "'/filler-* '" + volume + "'/.Trash*");
        MakeFile(left + "/doc", std::string(2 * kBlock, 'L'), 1700000000);
        MakeFile(right + "/doc", std::string(kBlock, 'R'), 1600000000);
        FaultInjectingFileSystem peer(rightFileSystem.get());
        peer.beforeFirstCreate = [&] { LeaveRoom(2 * kBlock); };
        lastSync = NewSynchronizer(SyncBothWays, rule, nullptr, &peer);
        const SyncResult result = RunSync(lastSync, nullptr, nullptr, &peer);
        const bool kept = Read(right + "/doc") == std::string(kBlock, 'R');
        const bool trashed = Read(volume + "/.Trash-0/files/doc") == std::string(kBlock, 'R');
        EXPECT_TRUE(kept || trashed) << "the right version is neither in place nor in the Trash";
        EXPECT_EQ(result, trashed ? SyncResult::Success : SyncResult::SuccessWithFailures);
        EXPECT_EQ(Read(left + "/doc"), std::string(2 * kBlock, 'L'));
        EXPECT_EQ(Run("find '" + right + "' -name '.quolvex-*' -size +0"), "");
    }
}

TEST_F(SyncFullVolume, TheEstimateCountsTheRoomThatConflictsNeed) {
    MakeFile(left + "/doc", std::string(5 << 20, 'L'), 1700000000);
    MakeFile(right + "/doc", std::string(5 << 20, 'R'), 1600000000);
    MakeFile(left + "/new", std::string(1 << 20, 'n'));
    LeaveRoom(4 << 20);
    // Keeping the newer doc needs its 5 MiB beside the old one until it is whole.
    EXPECT_EQ(Sync(SyncBothWays, ConflictResolution::UseNewest), SyncResult::NotEnoughSpace);
    EXPECT_NE(lastSync->get_SpaceMessage().ToUtf8().find(volume), std::string::npos)
        << lastSync->get_SpaceMessage().ToUtf8();
    EXPECT_FALSE(Exists(right + "/new")) << "nothing is copied";
    EXPECT_EQ(Read(right + "/doc"), std::string(5 << 20, 'R'));
    // Leaving the conflict alone needs only the room of the new file.
    EXPECT_EQ(Sync(SyncBothWays, ConflictResolution::DoNothing), SyncResult::Success);
    EXPECT_EQ(Read(right + "/new"), std::string(1 << 20, 'n'));
}

// A folder whose read fails half way (a network or FUSE volume that went away) is not
// listed as what was read until then: nothing of it is copied, the synchronisation log
// names it among the failures, and the run ends with failures; on this PC or the peer,
// as the synchronised folder itself or as a folder inside it.
struct FailingRead {
    const char* name;
    bool onPeer;       // the folder is the peer's (right), read through its server
    const char* below; // "" for the synchronised folder, else the folder inside it
};

const FailingRead kFailingReads[] = {
    {"ThisPcsFolder", false, ""},
    {"AFolderInsideOnThisPc", false, "docs"},
    {"ThePeersFolder", true, ""},
    {"AFolderInsideOnThePeer", true, "docs"},
};

class SyncWithAFailingRead : public SyncFaults, public ::testing::WithParamInterface<FailingRead> {};

TEST_P(SyncWithAFailingRead, IsLoggedAndEndsWithFailures) {
    const FailingRead& c = GetParam();
    const std::string source = c.onPeer ? right : left;
    const std::string dest = c.onPeer ? left : right;
    const std::string failing = *c.below != '\0' ? source + "/" + c.below : source;
    ::mkdir(failing.c_str(), 0755);
    for (int i = 0; i < 3000; ++i)
        std::ofstream(failing + "/file-" + std::to_string(i)) << i;
    SyncLoopbackPeer peer;
    IFileSystem* rightFs = c.onPeer ? peer.fileSystem.get() : nullptr;

    FailingFolderReads reads(failing, 1, EIO);
    lastSync = NewSynchronizer(SyncBothWays, ConflictResolution::MakeCopies, nullptr, rightFs);
    EXPECT_EQ(RunSync(lastSync, nullptr, nullptr, rightFs), SyncResult::SuccessWithFailures);
    EXPECT_GT(FailingFolderReads::Failed(), 0);
    EXPECT_EQ(Run("find '" + dest + "' -type f | wc -l"), "0\n");

    const auto log = lastSync->get_SyncLog();
    EXPECT_EQ((c.onPeer ? log->get_ReceiveFailures() : log->get_SendFailures())->get_Count(), 1);
    const std::string saved = temp.Path() + "/sync.log";
    ASSERT_FALSE(log->Save(Base::String::FromUtf8(saved).c_str())->LogPath.IsNullOrEmpty());
    std::ifstream in(saved);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(failing + "/"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Reads, SyncWithAFailingRead, ::testing::ValuesIn(kFailingReads),
                         [](const ::testing::TestParamInfo<FailingRead>& info) { return std::string(info.param.name); });

} // namespace
} // namespace ZelvioLibTests
