// Two copies of the peer program over TCP on 127.0.0.1: they connect, carry calls, and
// find out when the other one dies, freezes or comes back.
#include "PeerProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace TransportsSystemTest;

namespace {

constexpr int kLostPeerMs = 5000;

// Fast keep-alive, so a dead connection is found within a fraction of a second, and a
// lost-peer time-out short enough to wait for.
std::vector<std::string> WithTimings(std::vector<std::string> args) {
    for (const char* a : {"--ping-ready", "100", "--ping-connected", "250", "--lost-peer", "5000"}) args.push_back(a);
    return args;
}

class TwoPeersTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<PeerProcess>(WithTimings({"--server", "0"}));
        ASSERT_TRUE(server->IsStarted());
        const std::string listening = server->WaitFor("listening ");
        ASSERT_FALSE(listening.empty()) << server->Transcript();
        port = listening.substr(std::string("listening ").size());
        StartClient();
        ASSERT_FALSE(server->WaitFor("status connected").empty()) << server->Transcript();
        ASSERT_FALSE(client->WaitFor("status connected").empty()) << client->Transcript();
    }

    void StartClient() {
        client = std::make_unique<PeerProcess>(WithTimings({"--client", "127.0.0.1", port}));
        ASSERT_TRUE(client->IsStarted());
    }

    // Runs a command on a peer and returns its answer line.
    static std::string Ask(PeerProcess& peer, const std::string& command, const std::string& answerPrefix) {
        peer.Send(command);
        return peer.WaitFor(answerPrefix);
    }

    // Right after a reconnection one side may still be proving the link, and drops calls
    // until it has: the echo is tried again, for a while, with a short time-out.
    static bool EchoEventually(PeerProcess& peer) {
        for (int attempt = 0; attempt < 30; ++attempt)
            if (Ask(peer, "echo 1024 2000", "echo 1024 ") == "echo 1024 ok")
                return true;
        return false;
    }

    std::unique_ptr<PeerProcess> server;
    std::unique_ptr<PeerProcess> client;
    std::string port;
};

} // namespace

TEST_F(TwoPeersTest, EchoesOfOneKibAndThreeMibArriveIntactBothWays) {
    for (PeerProcess* caller : {client.get(), server.get()}) {
        EXPECT_EQ("echo 1024 ok", Ask(*caller, "echo 1024", "echo 1024 ")) << caller->Transcript();
        EXPECT_EQ("echo 3145728 ok", Ask(*caller, "echo 3145728", "echo 3145728 ")) << caller->Transcript();
    }
    EXPECT_EQ("fail failed", Ask(*client, "fail", "fail ")) << client->Transcript();
    EXPECT_EQ("bye", Ask(*client, "quit", "bye"));
}

TEST_F(TwoPeersTest, AKilledPeerIsReportedLostItsCallsFailAndANewPeerReconnects) {
    server->Send("sleep 60000 60000");
    ASSERT_FALSE(client->WaitFor("called Sleep").empty()) << client->Transcript();

    const auto killed = std::chrono::steady_clock::now();
    client->Kill();
    EXPECT_FALSE(server->WaitFor("status disconnected").empty()) << server->Transcript();
    EXPECT_FALSE(server->WaitFor("sleep failed").empty()) << server->Transcript();
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::milliseconds(kLostPeerMs));

    StartClient();
    ASSERT_FALSE(server->WaitFor("status connected").empty()) << server->Transcript();
    ASSERT_FALSE(client->WaitFor("status connected").empty()) << client->Transcript();
    EXPECT_TRUE(EchoEventually(*server)) << server->Transcript();
}

TEST_F(TwoPeersTest, AFrozenPeerIsLostAfterTheTimeOutAndConnectsAgainWhenItThaws) {
    server->Send("sleep 60000 60000");
    ASSERT_FALSE(client->WaitFor("called Sleep").empty()) << client->Transcript();

    client->Signal(SIGSTOP);
    EXPECT_FALSE(server->WaitFor("status disconnected").empty()) << server->Transcript();
    EXPECT_FALSE(server->WaitFor("sleep failed").empty()) << server->Transcript();

    client->Signal(SIGCONT);
    EXPECT_FALSE(server->WaitFor("status connected").empty()) << server->Transcript();
    EXPECT_TRUE(EchoEventually(*server)) << server->Transcript() << client->Transcript();
}
