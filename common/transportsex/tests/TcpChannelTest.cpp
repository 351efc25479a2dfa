// TCP channels in one process over loopback.
#include "transportsex/TcpChannel.h"
#include "transportsex/TcpServerDevice.h"

#include "ChannelTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Transports;
using namespace TransportsTest;

namespace {

// A TCP channel whose keep-alive runs fast, so a dropped connection shows at once.
class FastTcpChannel : public CTcpChannel {
public:
    FastTcpChannel(Base::SmartPtr<StatusCallback> callback, DWORD port) : CTcpChannel(callback, port) { Tune(); }
    FastTcpChannel(Base::SmartPtr<StatusCallback> callback, const char16_t* host, DWORD port)
        : CTcpChannel(callback, host, port) {
        Tune();
    }
    // The port a server listens on, once it does (0 before).
    DWORD ListeningPort() { return dynamic_cast<CTcpServerDevice&>(*device).GetPort(); }

private:
    void Tune() {
        pingIntervalDeviceReady = 20;
        pingIntervalConnected = 50;
        RegisterRPC(u"Echo", new EchoProcedure());
    }
};

struct Peer {
    Base::SmartPtr<StatusRecorder> status = new StatusRecorder();
    Base::SmartPtr<FastTcpChannel> channel;
};

Peer StartServer(DWORD port = 0) {
    Peer server;
    server.channel = new FastTcpChannel(server.status, port);
    EXPECT_EQ(1, server.channel->Start());
    EXPECT_TRUE(Eventually([&] { return server.channel->ListeningPort() != 0; }));
    return server;
}

Peer StartClient(DWORD port) {
    Peer client;
    client.channel = new FastTcpChannel(client.status, u"127.0.0.1", port);
    EXPECT_EQ(1, client.channel->Start());
    return client;
}

std::size_t OpenDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

} // namespace

TEST(TcpChannel, ClientAndServerConnectAndCarryCallsBothWays) {
    Peer server = StartServer();
    const DWORD port = server.channel->ListeningPort();
    Peer client = StartClient(port);
    ASSERT_TRUE(server.status->WaitForCount(1));
    ASSERT_TRUE(client.status->WaitForCount(1));

    for (unsigned size : {1024u, 3u << 20}) {
        Base::SmartPtr<Base::ByteArray> input = Pattern(size, size);
        Base::SmartPtr<Base::ByteArray> out;
        ASSERT_EQ(1, client.channel->MakeRemoteCall(u"Echo", input, out, 30000));
        EXPECT_TRUE(SameBytes(*input, *out));
        ASSERT_EQ(1, server.channel->MakeRemoteCall(u"Echo", input, out, 30000));
        EXPECT_TRUE(SameBytes(*input, *out));
    }
    EXPECT_TRUE(server.channel->GetChannelName() == Base::String::Format(u"Tcp Server (%d)", static_cast<int>(port)));
    EXPECT_TRUE(client.channel->GetChannelName() ==
                Base::String::Format(u"Tcp Client (127.0.0.1:%d)", static_cast<int>(port)));
}

TEST(TcpChannel, AClientStartedBeforeItsServerConnectsOnceTheServerListens) {
    CSocket probe;
    ASSERT_EQ(0u, probe.Create());
    ASSERT_EQ(0u, probe.Listen(0));
    const DWORD port = probe.GetLocalPort();
    probe.Close();

    Peer client = StartClient(port);
    std::this_thread::sleep_for(100ms);  // a few refused attempts
    EXPECT_EQ(0, client.channel->IsConnected());
    Peer server = StartServer(port);
    ASSERT_TRUE(client.status->WaitForCount(1));
    EXPECT_EQ(1, client.channel->IsConnected());
}

// The server takes the next client after its connection dropped; a client whose
// connection dropped stays down. Destroying channels leaves no descriptor and frees the
// server's port.
TEST(TcpChannel, AfterADroppedConnectionOnlyTheServerTakesANewOne) {
    const std::size_t descriptorsBefore = OpenDescriptors();
    DWORD port = 0;
    {
        Peer server = StartServer();
        port = server.channel->ListeningPort();
        Peer first = StartClient(port);
        ASSERT_TRUE(first.status->WaitForCount(1));
        ASSERT_TRUE(server.status->WaitForCount(1));

        first.channel->Stop();
        first.channel = nullptr;  // closes the first connection
        ASSERT_TRUE(server.status->WaitForCount(2));
        Peer second = StartClient(port);
        ASSERT_TRUE(server.status->WaitForCount(3));
        ASSERT_TRUE(second.status->WaitForCount(1));

        server.channel->Stop();
        server.channel = nullptr;
        ASSERT_TRUE(second.status->WaitForCount(2));
        EXPECT_EQ((std::vector<ChannelStatus>{Connected, Disconnected}), second.status->Values());

        // A new server on the same port: the dropped client does not come back.
        Peer again = StartServer(port);
        EXPECT_EQ(port, again.channel->ListeningPort());
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(0, second.channel->IsConnected());
        EXPECT_TRUE(again.status->Values().empty());
    }
    EXPECT_EQ(descriptorsBefore, OpenDescriptors());

    // The port is free again for a new server.
    Peer server = StartServer(port);
    Peer client = StartClient(port);
    EXPECT_TRUE(client.status->WaitForCount(1));
}
