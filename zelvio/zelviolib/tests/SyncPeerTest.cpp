// A synchronisation with a peer whose connection breaks in the middle of a copy, over
// the in-process channel double: the run ends as ConnectionLost with its log, and no
// file is left half-written under a real name on either side once the transport is
// released (this PC's partial file) and the peer's server has stopped (the peer's).
#include "InjectedFolderReads.h"
#include "SyncFixture.h"
#include "SyncLoopbackPeer.h"

#include "zelviolib/sync/CSyncReport.h"

#include <atomic>
#include <memory>

namespace ZelvioLibTests {
namespace {

class SyncPeer : public SyncFixture {
protected:
    // Random bytes of this size, with this last-write time.
    static void MakeRandomFile(const std::string& path, std::size_t size, long long seconds) {
        Run("head -c " + std::to_string(size) + " /dev/urandom > '" + path + "'");
        SetTime(path, seconds);
    }
};

// Cuts the channel once the progress bar moves past a position.
class CutAtPosition : public SyncProgressRecorder {
public:
    CutAtPosition(LoopbackChannel& channel, int position) : channel(channel), position(position) {}
    void SetPosition(int value) override {
        SyncProgressRecorder::SetPosition(value);
        if (value >= position)
            channel.connected = 0;
    }
    LoopbackChannel& channel;
    const int position;
};

TEST_F(SyncPeer, LargeFilesArriveByteForByteWithTheirTimeAtSizesAroundTheCopysRuns) {
    constexpr std::size_t MiB = 1 << 20;
    // 16 MiB is the largest file copied one block at a time and 16 MiB + 1 the smallest
    // copied in runs; the others end at a block's end or inside a block, with runs of
    // equal or unequal lengths.
    const std::size_t sizes[] = {16 * MiB,     16 * MiB + 1, 17 * MiB - 1, 17 * MiB,
                                 18 * MiB,     18 * MiB + 1, 21 * MiB + 4097};
    for (bool receiving : {false, true}) {
        SCOPED_TRACE(receiving ? "receiving" : "sending");
        Run("rm -rf '" + left + "'/* '" + right + "'/*");
        const std::string source = receiving ? right : left;
        for (std::size_t size : sizes)
            MakeRandomFile(source + "/f" + std::to_string(size), size, 1500000000 + static_cast<long long>(size));
        Run("chmod 600 '" + source + "/f" + std::to_string(17 * MiB) + "'");
        SyncLoopbackPeer peer;
        IFileSystem* remote = peer.fileSystem.get();
        lastSync = NewSynchronizer(SyncBothWays, ConflictResolution::MakeCopies, nullptr, remote);
        ASSERT_EQ(RunSync(lastSync, nullptr, nullptr, remote), SyncResult::Success);
        EXPECT_EQ(Manifest(left), Manifest(right));
        EXPECT_EQ(Run("stat -c %a '" + (receiving ? left : right) + "/f" + std::to_string(17 * MiB) + "'"), "600\n");
        EXPECT_EQ(Run("find '" + temp.Path() + "' -name '.quolvex-*'"), "");
    }
}

TEST_F(SyncPeer, ALargeFileCancelledWhileItsRunsAreInFlightLeavesNoPartialFile) {
    for (bool receiving : {false, true}) {
        SCOPED_TRACE(receiving ? "receiving" : "sending");
        Run("rm -rf '" + left + "'/* '" + right + "'/*");
        const std::string source = receiving ? right : left;
        MakeRandomFile(source + "/large", 40 << 20, 1500000000);
        // Cancels once the progress bar has moved a fifth of the way.
        struct CancelPartWay : SyncProgressRecorder, Platform::ICanceled {
            void SetPosition(int position) override {
                SyncProgressRecorder::SetPosition(position);
                if (position >= 200)
                    stop = 1;
            }
            int IsCanceled() override { return stop.load(); }
            std::atomic<int> stop {0};
        } cancel;
        SyncLoopbackPeer peer;
        IFileSystem* remote = peer.fileSystem.get();
        lastSync = NewSynchronizer(SyncBothWays, ConflictResolution::MakeCopies, nullptr, remote);
        EXPECT_EQ(RunSync(lastSync, &cancel, nullptr, remote, &cancel), SyncResult::Canceled);
        EXPECT_EQ(Entries(receiving ? left : right), std::vector<std::string>{});
        EXPECT_EQ(Run("find '" + temp.Path() + "' -name '.quolvex-*'"), "");
    }
}

TEST_F(SyncPeer, ALostConnectionEndsTheRunWithItsLogAndNoPartialFile) {
    // 8 MiB is copied one block at a time, 40 MiB in runs at once.
    for (const auto& [receiving, largeSize] : {std::pair{false, 8 << 20}, {true, 8 << 20}, {false, 40 << 20},
                                               {true, 40 << 20}}) {
        SCOPED_TRACE(std::string(receiving ? "receiving " : "sending ") + std::to_string(largeSize));
        Run("rm -rf '" + left + "'/* '" + right + "'/*");
        const std::string source = receiving ? right : left;
        const std::string dest = receiving ? left : right;
        MakeFile(source + "/a-done", "complete", 1500000000);
        MakeFile(source + "/b-large", std::string(largeSize, 'x'));
        MakeFile(source + "/c-never", "not reached");
        auto peer = std::make_unique<SyncLoopbackPeer>();
        IFileSystem* remote = peer->fileSystem.get();
        CutAtPosition progress(*peer->client, 200); // half-way through b-large
        lastSync = NewSynchronizer(SyncBothWays, ConflictResolution::MakeCopies, nullptr, remote);
        EXPECT_EQ(RunSync(lastSync, nullptr, nullptr, remote, &progress), SyncResult::ConnectionLost);

        // What the engine does next: save the log, let this PC's file system delete what it
        // created and still holds open, and (on the peer) stop the server.
        auto report = lastSync->get_SyncLog()->Save(temp.Text("sync.log"));
        EXPECT_EQ(report->LogPath, temp.Text("sync.log"));
        // A file this PC received is settled by its own flush; one the peer took before it
        // went no flush of the peer can confirm any more: a failure, though the peer's end
        // of the link flushed it and kept it.
        EXPECT_EQ(receiving ? report->ReceiveSuccesses : report->SendFailures, 1u);
        EXPECT_EQ(report->SendSuccesses, 0u);
        EXPECT_NE(Read(temp.Bytes("sync.log")).find(source + "/a-done"), std::string::npos);
        leftFileSystem->DeleteCreatedFiles();
        peer.reset();

        EXPECT_EQ(Entries(dest), (std::vector<std::string> {"a-done"}));
        EXPECT_EQ(Read(dest + "/a-done"), "complete");
        EXPECT_EQ(Run("find '" + temp.Path() + "' -name '.quolvex-*'"), "");
    }
}

TEST_F(SyncPeer, AFolderPathThePeerCannotListIsPassedOverNotALostConnection) {
    SyncLoopbackPeer peer;
    MakeFile(left + "/a", "a");
    const std::string missing = right + "/not-there";
    auto sync = Base::MakeSmart<CFolderSynchronizer>();
    sync->AddFolderPair(Base::MakeSmart<CFolderPair>(
        Base::MakeSmart<CFolder>(Base::String::FromUtf8(left), leftFileSystem.get()),
        Base::MakeSmart<CFolder>(Base::String::FromUtf8(missing), peer.fileSystem.get())));
    EXPECT_EQ(sync->SynchronizeFolders(nullptr, nullptr, leftFileSystem.get(), peer.fileSystem.get()),
              SyncResult::SuccessWithFailures);
    EXPECT_FALSE(Exists(missing));
}

// Two folders alike, of more names than a listing keeps from its count, while the peer's
// copy of one file is saved the usual way (a new file renamed over it) as the peer lists
// the folder: the file is in the listing, so nothing is sent and nothing fails.
TEST_F(SyncPeer, AFileSavedWhileThePeerListsTheFolderIsNoSendFailure) {
    constexpr int kFiles = 400;  // 80 kB of names
    const auto nameOf = [](int i) { return std::string(200 - std::to_string(i).size(), 'f') + std::to_string(i); };
    for (int i = 0; i < kFiles; ++i) {
        MakeFile(left + "/" + nameOf(i), std::to_string(i));
        MakeFile(right + "/" + nameOf(i), std::to_string(i));
    }
    SyncLoopbackPeer peer;
    IFileSystem* remote = peer.fileSystem.get();
    int saves = 0;
    const InjectedFolderReads reads(right, [&](const InjectedFolderReads::Read& read) {
        // Once the first entries were listed.
        if (read.rewinds == 1 && read.sinceStart == 1) {
            MakeFile(right + "/saving", "7");
            ::rename((right + "/saving").c_str(), (right + "/" + nameOf(7)).c_str());
            ++saves;
        }
        return 0;
    });
    lastSync = NewSynchronizer(SyncBothWays, ConflictResolution::MakeCopies, nullptr, remote);
    EXPECT_EQ(RunSync(lastSync, nullptr, nullptr, remote), SyncResult::Success);
    EXPECT_GT(saves, 0);
    EXPECT_EQ(lastSync->get_SyncLog()->get_SendFailures()->get_Count(), 0);
    EXPECT_EQ(lastSync->get_SyncLog()->get_Sent()->get_Count(), 0);
    EXPECT_EQ(Manifest(left), Manifest(right));
}

} // namespace
} // namespace ZelvioLibTests
