// A synchronisation with a peer whose connection breaks in the middle of a copy, over
// the in-process channel double: the run ends as ConnectionLost with its log, and no
// file is left half-written under a real name on either side once the transport is
// released (this PC's partial file) and the peer's server has stopped (the peer's).
#include "SyncFixture.h"
#include "SyncLoopbackPeer.h"

#include "zelviolib/sync/CSyncReport.h"

#include <memory>

namespace ZelvioLibTests {
namespace {

class SyncPeer : public SyncFixture {};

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

TEST_F(SyncPeer, ALostConnectionEndsTheRunWithItsLogAndNoPartialFile) {
    for (bool receiving : {false, true}) {
        SCOPED_TRACE(receiving ? "receiving" : "sending");
        Run("rm -rf '" + left + "'/* '" + right + "'/*");
        const std::string source = receiving ? right : left;
        const std::string dest = receiving ? left : right;
        MakeFile(source + "/a-done", "complete", 1500000000);
        MakeFile(source + "/b-large", std::string(8 << 20, 'x'));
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
        EXPECT_EQ(receiving ? report->ReceiveSuccesses : report->SendSuccesses, 1u);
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

} // namespace
} // namespace ZelvioLibTests
