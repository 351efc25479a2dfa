// Two copies of the program find each other by broadcasts on the loopback network
// (127.255.255.255): the larger id serves, the other connects to it, and a third
// process that connects to the server is turned away.
#include "PeerProcess.h"

#include "DiscoveryTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace TransportsSystemTest;
using TransportsTest::FreePort;
using TransportsTest::ReadFile;
using TransportsTest::TempDir;

namespace {

// Reads the file afresh on each call, so the result is a snapshot that lacks whatever is logged
// later.
std::string Text(const std::string& path) {
    const TransportsTest::Bytes bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Uses up the peer's "id " line, so ask once per peer and keep the result. "id 42" gives 42; 0
// means no line came before the deadline.
std::uint32_t IdOf(PeerProcess& peer) {
    const std::string line = peer.WaitFor("id ");
    return line.empty() ? 0 : static_cast<std::uint32_t>(std::stoul(line.substr(3)));
}

class DiscoveryTest : public ::testing::Test {
protected:
    // Peers of one test share both ports and differ only in their log file, named after the peer.
    std::unique_ptr<PeerProcess> StartPeer(const std::string& name) {
        return std::make_unique<PeerProcess>(std::vector<std::string>{
            "--tcp-port", std::to_string(tcpPort), "--udp-port", std::to_string(udpPort), "--broadcast",
            "127.255.255.255", "--log", dir.File(name + ".log")});
    }

    TempDir dir;
    const unsigned tcpPort = FreePort(SOCK_STREAM);
    const unsigned udpPort = FreePort(SOCK_DGRAM);
};

} // namespace

TEST_F(DiscoveryTest, TheLargerIdServesTheOtherConnectsAndAnIntruderIsTurnedAway) {
    ASSERT_TRUE(dir.Ok());
    std::unique_ptr<PeerProcess> a = StartPeer("a");
    std::unique_ptr<PeerProcess> b = StartPeer("b");
    const std::uint32_t idA = IdOf(*a);
    const std::uint32_t idB = IdOf(*b);
    // With equal ids neither is the larger, so the roles checked below would be undefined.
    if (idA == idB)
        GTEST_SKIP() << "both copies drew the same id";
    ASSERT_FALSE(a->WaitFor("status connected").empty()) << a->Transcript();
    ASSERT_FALSE(b->WaitFor("status connected").empty()) << b->Transcript();

    // With ids 9 for a and 4 for b, a is the server and a.log must show the listening device.
    PeerProcess& server = idA > idB ? *a : *b;
    PeerProcess& client = idA > idB ? *b : *a;
    const std::string serverLog = Text(dir.File(idA > idB ? "a.log" : "b.log"));
    const std::string clientLog = Text(dir.File(idA > idB ? "b.log" : "a.log"));
    const std::string port = std::to_string(tcpPort);
    EXPECT_NE(std::string::npos, serverLog.find("CTcpServerDevice created.  Port: " + port)) << serverLog;
    // Each side must have created only the device of its own role, hence the checks for absence as
    // well.
    EXPECT_EQ(std::string::npos, serverLog.find("CTcpClientDevice created.")) << serverLog;
    EXPECT_NE(std::string::npos, clientLog.find("CTcpClientDevice created.  Destination: 127.0.0.1, Port: " + port))
        << clientLog;
    EXPECT_EQ(std::string::npos, clientLog.find("CTcpServerDevice created.")) << clientLog;

    for (PeerProcess* caller : {&server, &client}) {
        caller->Send("echo 100000");
        EXPECT_EQ("echo 100000 ok", caller->WaitFor("echo 100000 ")) << caller->Transcript();
    }

    PeerProcess intruder({"--intrude", "127.0.0.1", port, "--from", "127.0.0.2"});
    EXPECT_FALSE(intruder.WaitFor("intruder connected").empty()) << intruder.Transcript();
    EXPECT_FALSE(intruder.WaitFor("intruder closed").empty()) << intruder.Transcript();
    // Read again because serverLog was taken before the intruder came.
    EXPECT_NE(std::string::npos,
              Text(dir.File(idA > idB ? "a.log" : "b.log")).find("refused a connection from 127.0.0.2"));

    // The peer that was let in is still there.
    client.Send("echo 1000");
    // The space that ends the prefix matters: without it "echo 1000" would also fit an "echo
    // 100000 ok" line.
    EXPECT_EQ("echo 1000 ok", client.WaitFor("echo 1000 ")) << client.Transcript();
    for (PeerProcess* peer : {a.get(), b.get()}) {
        peer->Send("quit");
        EXPECT_FALSE(peer->WaitFor("bye").empty()) << peer->Transcript();
    }
}

TEST_F(DiscoveryTest, WhenASessionEndsDiscoveryStartsAgainAndFindsTheNextCopy) {
    ASSERT_TRUE(dir.Ok());
    std::unique_ptr<PeerProcess> a = StartPeer("a");
    std::unique_ptr<PeerProcess> b = StartPeer("b");
    // Kept in a variable because it is compared again with c's id, and a second IdOf on a would
    // wait for another "id " line.
    const std::uint32_t idA = IdOf(*a);
    if (idA == IdOf(*b))
        GTEST_SKIP() << "both copies drew the same id";
    ASSERT_FALSE(a->WaitFor("status connected").empty()) << a->Transcript();
    ASSERT_FALSE(b->WaitFor("status connected").empty()) << b->Transcript();

    b->Kill();
    // Wait for the loss before starting c, so that a has dropped the old session when the new copy
    // appears.
    ASSERT_FALSE(a->WaitFor("status disconnected").empty()) << a->Transcript();
    std::unique_ptr<PeerProcess> c = StartPeer("c");
    if (IdOf(*c) == idA)
        GTEST_SKIP() << "both copies drew the same id";
    // The first "status connected" of a is already matched, so this one can only be met by a
    // further connection, the one with c.
    ASSERT_FALSE(a->WaitFor("status connected").empty()) << a->Transcript() << Text(dir.File("a.log"));
    ASSERT_FALSE(c->WaitFor("status connected").empty()) << c->Transcript() << Text(dir.File("c.log"));
    c->Send("echo 1000");
    EXPECT_EQ("echo 1000 ok", c->WaitFor("echo 1000 ")) << c->Transcript();
    // The status lines alone don't show how a got its new session; its log must say that discovery
    // was started again.
    EXPECT_NE(std::string::npos, Text(dir.File("a.log")).find("the session with 127.0.0.1 ended; discovering again"))
        << Text(dir.File("a.log"));
}
