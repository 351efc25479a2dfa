// Two copies of the program in two network namespaces joined by a veth pair with
// link-local addresses, as two PCs on a cable: they find each other at the real
// broadcast address and ports, and a third process is turned away by the server.
// Namespaces need root; where they cannot be made the test skips, except under CI.
#include "PeerProcess.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

using namespace TransportsSystemTest;
using TransportsTest::ReadFile;
using TransportsTest::RunCommand;
using TransportsTest::TempDir;

namespace {

constexpr const char* kTcpPort = "6547";
constexpr const char* kUdpPort = "6548";
constexpr const char* kBroadcast = "169.254.255.255";

std::string Text(const std::string& path) {
    const TransportsTest::Bytes bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// One PC: a namespace, its end of the veth pair, its address and a second address on
// the same link for an intruder.
struct Pc {
    std::string netns;
    std::string link;
    std::string address;
    std::string intruderAddress;
};

class DiscoveryNetnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string id = std::to_string(::getpid());
        pcs[0] = Pc{"qvx-a-" + id, "qva" + id, "169.254.10.1", "169.254.10.11"};
        pcs[1] = Pc{"qvx-b-" + id, "qvb" + id, "169.254.10.2", "169.254.10.12"};
        if (!RunCommand("ip netns add " + pcs[0].netns + " 2>/dev/null")) {
            const char* ci = std::getenv("CI");
            if (ci != nullptr && std::string(ci) == "true")
                FAIL() << "network namespaces cannot be made here (root and iproute2 are needed)";
            GTEST_SKIP() << "network namespaces cannot be made here (root and iproute2 are needed)";
        }
        made = true;
        ASSERT_TRUE(RunCommand("ip netns add " + pcs[1].netns));
        ASSERT_TRUE(RunCommand("ip link add " + pcs[0].link + " type veth peer name " + pcs[1].link));
        for (const Pc& pc : pcs) {
            const std::string in = "ip -n " + pc.netns + " ";
            ASSERT_TRUE(RunCommand("ip link set " + pc.link + " netns " + pc.netns));
            ASSERT_TRUE(RunCommand(in + "addr add " + pc.address + "/16 brd + dev " + pc.link));
            ASSERT_TRUE(RunCommand(in + "addr add " + pc.intruderAddress + "/16 dev " + pc.link));
            ASSERT_TRUE(RunCommand(in + "link set " + pc.link + " up"));
            ASSERT_TRUE(RunCommand(in + "link set lo up"));
        }
    }

    void TearDown() override {
        peers[0].reset();
        peers[1].reset();
        if (made)
            for (const Pc& pc : pcs) RunCommand("ip netns del " + pc.netns + " 2>/dev/null");
    }

    std::string LogOf(int i) { return dir.File("pc" + std::to_string(i) + ".log"); }

    Pc pcs[2];
    bool made = false;
    TempDir dir;
    std::unique_ptr<PeerProcess> peers[2];
};

} // namespace

TEST_F(DiscoveryNetnsTest, TwoPcsOnALinkLocalNetworkFindEachOtherAndTheServerTurnsAnIntruderAway) {
    ASSERT_TRUE(dir.Ok());
    std::uint32_t ids[2];
    for (int i = 0; i < 2; ++i) {
        peers[i] = std::make_unique<PeerProcess>(std::vector<std::string>{
            "--netns", pcs[i].netns, "--tcp-port", kTcpPort, "--udp-port", kUdpPort, "--broadcast", kBroadcast, "--log",
            LogOf(i)});
        const std::string line = peers[i]->WaitFor("id ");
        ASSERT_FALSE(line.empty()) << peers[i]->Transcript();
        ids[i] = static_cast<std::uint32_t>(std::stoul(line.substr(3)));
    }
    if (ids[0] == ids[1])
        GTEST_SKIP() << "both copies drew the same id";
    for (auto& peer : peers) ASSERT_FALSE(peer->WaitFor("status connected").empty()) << peer->Transcript();

    const int server = ids[0] > ids[1] ? 0 : 1;
    const int client = 1 - server;
    EXPECT_NE(std::string::npos, Text(LogOf(server)).find(std::string("CTcpServerDevice created.  Port: ") + kTcpPort));
    EXPECT_NE(std::string::npos, Text(LogOf(client)).find("CTcpClientDevice created.  Destination: " +
                                                          pcs[server].address + ", Port: " + kTcpPort));
    for (auto& peer : peers) {
        peer->Send("echo 300000");
        EXPECT_EQ("echo 300000 ok", peer->WaitFor("echo 300000 ")) << peer->Transcript();
    }

    // Another program on the client's PC, from another address of that PC.
    PeerProcess intruder({"--netns", pcs[client].netns, "--intrude", pcs[server].address, kTcpPort, "--from",
                          pcs[client].intruderAddress});
    EXPECT_FALSE(intruder.WaitFor("intruder connected").empty()) << intruder.Transcript();
    EXPECT_FALSE(intruder.WaitFor("intruder closed").empty()) << intruder.Transcript();
    EXPECT_NE(std::string::npos, Text(LogOf(server)).find("refused a connection from " + pcs[client].intruderAddress));

    peers[client]->Send("echo 1000");
    EXPECT_EQ("echo 1000 ok", peers[client]->WaitFor("echo 1000 ")) << peers[client]->Transcript();
}
