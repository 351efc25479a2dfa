// The systems through which the engines reach the peer, and the server's start and stop.
#include "RemoteFixture.h"

#include "zelviolib/local/CLocalSystem.h"
#include "zelviolib/remote/CRemoteSystem.h"
#include "zelviolib/remote/CRemoteSystemServer.h"

namespace ZelvioLibTests {
namespace {

// Exercises the pairing of a client system and a server system on one channel, first with null
// channels, then one object at a time, and last over two joined ends. The server cases register
// procedures on a bare channel and read its counters after each step, so they need no peer. The
// last case sends real calls across, each handled by the server at the opposite end.
class Noop : public Transports::CChannelCallback {
    void Invoke(Transports::CCallbackParams&) override {}
};

TEST(RemoteSystem, NullChannelsAreRefused) {
    EXPECT_EQ(Catch([] { CRemoteSystem(nullptr); }).message, u"Argument channel is NULL");
    EXPECT_EQ(Catch([] { CRemoteSystemServer(nullptr); }).message, u"Argument channel is NULL");
}

TEST(RemoteSystem, FileSystemsAreTheSameObjectEveryTime) {
    Base::SmartPtr<LoopbackChannel> channel = new LoopbackChannel();
    CRemoteSystem remote(channel);
    EXPECT_EQ(remote.get_FileSystem().get(), remote.get_FileSystem().get());
    EXPECT_NE(dynamic_cast<CRemoteFileSystem*>(remote.get_FileSystem().get()), nullptr);
    CLocalSystem local;
    EXPECT_EQ(local.get_FileSystem().get(), local.get_FileSystem().get());
    // The cast gives both sides the same pointer type. The engines' local file system must be a
    // different object from the one that serves peers.
    EXPECT_NE(local.get_FileSystem().get(),
              static_cast<IFileSystem*>(CRemoteFileSystemServer::GetSharedFileSystem().get()));
}

TEST(RemoteSystem, ServerStartsOnceAndStopsOnce) {
    Base::SmartPtr<LoopbackChannel> channel = new LoopbackChannel();
    {
        // Never started: neither Stop nor the destructor touches the channel.
        channel->RegisterRPC(u"GetFiles", new Noop());
        // Holding a reference keeps this callback alive, so the later pointer comparison cannot
        // match a new object at a reused address.
        Base::SmartPtr<Transports::CChannelCallback> before = channel->Find(u"GetFiles");
        CRemoteSystemServer idle(channel);
        EXPECT_EQ(channel->RegisteredCount(), 1);
        idle.Stop();
        EXPECT_EQ(channel->Find(u"GetFiles").get(), before.get());
    }
    EXPECT_EQ(channel->RegisteredCount(), 1);
    channel->UnregisterRPC(u"GetFiles");

    // Registering the same names again would leave RegisteredCount unchanged, so this running
    // total is what shows that a second Start returns 1 without registering anything. It is
    // compared with a baseline because the channel has already been used above.
    const int registrations = channel->registrations.load();
    {
        CRemoteSystemServer server(channel);
        EXPECT_EQ(server.Start(), 1);
        EXPECT_EQ(channel->RegisteredCount(), CRemoteFileSystemServer::ProcedureCount);
        EXPECT_EQ(channel->registrations.load(), registrations + CRemoteFileSystemServer::ProcedureCount);
        EXPECT_EQ(server.Start(), 1);
        EXPECT_EQ(channel->registrations.load(), registrations + CRemoteFileSystemServer::ProcedureCount);
        server.Stop();
        EXPECT_EQ(channel->RegisteredCount(), 0);
        // A stopped server has let go of the channel and does not start again.
        EXPECT_EQ(server.Start(), 0);
        EXPECT_EQ(channel->RegisteredCount(), 0);
    }
    {
        CRemoteSystemServer server(channel);
        // There is no Stop here: leaving the scope must unregister everything by itself.
        EXPECT_EQ(server.Start(), 1);
    }
    EXPECT_EQ(channel->RegisteredCount(), 0);
}

// The whole road: two ends, each serving its files and driving the other's through
// the same systems the engines use.
TEST(RemoteSystem, BothEndsServeAndDrive) {
    TempFolder folder;
    Base::SmartPtr<LoopbackChannel> a = new LoopbackChannel();
    Base::SmartPtr<LoopbackChannel> b = new LoopbackChannel();
    LoopbackChannel::Join(*a, *b);
    CRemoteSystemServer serverA(a);
    CRemoteSystemServer serverB(b);
    ASSERT_EQ(serverA.Start(), 1);
    ASSERT_EQ(serverB.Start(), 1);
    CRemoteSystem peerOfA(a);
    CRemoteSystem peerOfB(b);
    // Calls on fsA leave through a and are carried out by serverB; fsB goes the other way. Both
    // servers work on the same disk, so each side sees the folder the other made, and the final
    // listing counts 2.
    Base::SmartPtr<IFileSystem> fsA = peerOfA.get_FileSystem();
    Base::SmartPtr<IFileSystem> fsB = peerOfB.get_FileSystem();
    ASSERT_EQ(fsA->CreateFolder(folder.Text("from-a")), 1);
    ASSERT_EQ(fsB->CreateFolder(folder.Text("from-b")), 1);
    EXPECT_EQ(fsA->FolderExists(folder.Text("from-b")), 1);
    auto list = fsB->GetSubFolders(folder.Text());
    ASSERT_FALSE(list.IsNull());
    EXPECT_EQ(list->get_Count(), 2);
}

} // namespace
} // namespace ZelvioLibTests
