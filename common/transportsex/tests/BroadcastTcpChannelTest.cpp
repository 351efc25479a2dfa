// Discovery over loopback broadcasts (127.255.255.255) inside one process, and against
// forged datagrams.
#include "transportsex/BroadcastTcpChannel.h"
#include "transportsex/LinkLocalNetwork.h"
#include "transportsex/TcpChannel.h"

#include "ChannelTestSupport.h"
#include "DiscoveryTestSupport.h"
#include "ExpectThrow.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

using namespace Transports;
using namespace TransportsTest;

namespace {

using Statuses = std::vector<ChannelStatus>;
constexpr const char16_t* kLoopbackBroadcast = u"127.255.255.255";
constexpr std::uint32_t kMagic = CBroadcastTcpChannel::DatagramMagic;

// Each test gets a fresh fixture, and with it its own pair of ports and its own recorder. Channels
// made by one fixture share both ports, which is what lets two of them find each other.
class BroadcastTcpChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        LogPath();
        // FreePort reports failure as 0. A fatal failure in SetUp keeps the test body from
        // running, so no test starts a channel on port 0.
        ASSERT_NE(0u, tcpPort);
        ASSERT_NE(0u, udpPort);
    }

    Base::SmartPtr<CBroadcastTcpChannel> MakeChannel(Base::SmartPtr<StatusRecorder> status,
                                                     const char16_t* address = kLoopbackBroadcast) {
        Base::SmartPtr<CBroadcastTcpChannel> channel = new CBroadcastTcpChannel(status, tcpPort, udpPort, address);
        // Echo is registered before Start, while there is no connection yet, so any test that
        // calls it also checks that the registration carries over to the connection made later.
        channel->RegisterRPC(u"Echo", new EchoProcedure());
        return channel;
    }

    // Counts occurrences by moving on one character after each hit, so overlapping matches count
    // separately: "aa" is found twice in "aaa". The search ends when find returns npos.
    static std::size_t Count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    const unsigned tcpPort = FreePort(SOCK_STREAM);
    const unsigned udpPort = FreePort(SOCK_DGRAM);
    Base::SmartPtr<StatusRecorder> status = new StatusRecorder();
};

} // namespace

TEST_F(BroadcastTcpChannelTest, BeforeDiscoveryItAnswersAsANeverConnectedChannel) {
    Base::SmartPtr<CBroadcastTcpChannel> channel = MakeChannel(status);
    EXPECT_TRUE(channel->GetChannelName() == u"Broadcast Tcp Channel");
    EXPECT_EQ(0, channel->IsConnected());
    CCallbackParams params(Pattern(8), new Base::ByteArray());
    EXPECT_EQ(0, channel->SendRPC(u"Echo", params, 60000));
    const ChannelStatistics zero{};
    const ChannelStatistics s = channel->GetStatistics();
    // Comparing raw bytes covers each field of the structure, including any added later.
    EXPECT_EQ(0, std::memcmp(&zero, &s, sizeof s));
    EXPECT_THROWS_MESSAGE(channel->RegisterRPC(nullptr, new EchoProcedure()), u"Argument CallbackName is NULL or empty");
    EXPECT_THROWS_MESSAGE(channel->RegisterRPC(u"Echo", nullptr), u"Argument Callback is NULL");
    EXPECT_THROWS_MESSAGE(channel->UnregisterRPC(u""), u"Argument CallbackName is NULL or empty");
    // Stop answers 0 on a channel that was never started, and 1 after a successful Start, as the
    // next test expects.
    EXPECT_EQ(0, channel->Stop());
}

TEST_F(BroadcastTcpChannelTest, TwoCopiesFindEachOtherAndCarryProceduresRegisteredBeforeAndAfter) {
    Base::SmartPtr<StatusRecorder> otherStatus = new StatusRecorder();
    Base::SmartPtr<CBroadcastTcpChannel> a = MakeChannel(status);
    Base::SmartPtr<CBroadcastTcpChannel> b = MakeChannel(otherStatus);
    // The comparison of ids decides which side serves and which connects. With equal ids neither
    // side is smaller, and each would take the other's datagram for its own, so the test cannot
    // run.
    if (a->GetRandomId() == b->GetRandomId())
        GTEST_SKIP() << "both copies drew the same id";
    // Registered and withdrawn before Start. The call to this name from b further down must fail,
    // which shows that the removal reaches the later connection too.
    a->RegisterRPC(u"Gone", new EchoProcedure());
    a->UnregisterRPC(u"Gone");
    ASSERT_EQ(1, a->Start());
    ASSERT_EQ(1, b->Start());
    ASSERT_TRUE(status->WaitForCount(1));
    ASSERT_TRUE(otherStatus->WaitForCount(1));
    EXPECT_TRUE(a->GetChannelName() == u"Broadcast Tcp Channel");
    EXPECT_EQ(0, a->get_CompressionEnabled());  // payloads travel uncompressed over TCP

    // By now both sides have reported a status, so this registration has to reach a connection
    // that already exists.
    b->RegisterRPC(u"Late", new EchoProcedure());
    Base::SmartPtr<Base::ByteArray> out;
    // The ids are random, so either copy may be the serving one. Calling in both directions checks
    // both roles whichever way the ids fell.
    EXPECT_EQ(1, a->MakeRemoteCall(u"Echo", Pattern(3000), out, 20000));
    EXPECT_EQ(1, a->MakeRemoteCall(u"Late", Pattern(10), out, 20000));
    EXPECT_EQ(1, b->MakeRemoteCall(u"Echo", Pattern(3000), out, 20000));
    // Failure is the expected result, so the limit is 300 instead of 20000 and bounds how long the
    // test waits for it.
    EXPECT_EQ(0, b->MakeRemoteCall(u"Gone", Pattern(10), out, 300));
    EXPECT_EQ(1, a->Stop());
    EXPECT_EQ(1, b->Stop());
    // The whole list is compared, so a second Connected, or another status reported during Stop,
    // would fail the test.
    EXPECT_EQ(Statuses{Connected}, status->Values());
}

// The copy that hears a smaller id serves, and only to the address that datagram came
// from: a connection from anywhere else is closed at once and logged.
TEST_F(BroadcastTcpChannelTest, HearingASmallerIdItServesOnlyThePeerItHeard) {
    Base::SmartPtr<CBroadcastTcpChannel> channel = MakeChannel(status);
    // No id is smaller than 0. If the channel had drawn it, the forged datagram would carry the
    // channel's own id and be ignored.
    if (channel->GetRandomId() == 0)
        GTEST_SKIP() << "the channel drew the smallest id";
    ASSERT_EQ(1, channel->Start());
    // Sent until it is heard: the channel may not be listening yet.
    const std::size_t mark = LogText().size();
    int connected = -1;
    // A successful connect is the sign that the datagram was heard, because the channel listens on
    // the TCP port only after deciding to serve. Until then the connect fails and both steps are
    // repeated.
    ASSERT_TRUE(Eventually([&] {
        SendDatagram(Datagram(kMagic, 0), udpPort);
        connected = ConnectFrom("127.0.0.2", tcpPort, 50ms);
        return connected >= 0;
    }));
    Fd intruder(connected);
    ASSERT_GE(intruder.get(), 0);
    EXPECT_TRUE(ClosedByPeer(intruder.get(), 20000));
    // Searching from the mark skips lines logged before this test's datagrams. The search is
    // repeated because the line may be written after the socket is seen to close.
    ASSERT_TRUE(Eventually([&] { return LogText().find("refused a connection from 127.0.0.2", mark) != std::string::npos; }));

    Base::SmartPtr<StatusRecorder> peerStatus = new StatusRecorder();
    Base::SmartPtr<CTcpChannel> peer = new CTcpChannel(peerStatus, u"127.0.0.1", tcpPort);
    peer->RegisterRPC(u"Echo", new EchoProcedure());
    ASSERT_EQ(1, peer->Start());
    ASSERT_TRUE(status->WaitForCount(1));
    ASSERT_TRUE(peerStatus->WaitForCount(1));
    Base::SmartPtr<Base::ByteArray> out;
    EXPECT_EQ(1, peer->MakeRemoteCall(u"Echo", Pattern(100), out, 20000));

    // While the peer is connected, a stranger is turned away at once as well.
    Fd second(ConnectFrom("127.0.0.2", tcpPort, kDeadline));
    ASSERT_GE(second.get(), 0);
    EXPECT_TRUE(ClosedByPeer(second.get(), 20000));
    // The earlier call is repeated to show that turning the stranger away left the existing
    // connection working.
    EXPECT_EQ(1, peer->MakeRemoteCall(u"Echo", Pattern(100), out, 20000));
}

TEST_F(BroadcastTcpChannelTest, HearingALargerIdItConnectsToTheSender) {
    Base::SmartPtr<CBroadcastTcpChannel> channel = MakeChannel(status);
    if (channel->GetRandomId() == 0xFFFFFFFFu)
        GTEST_SKIP() << "the channel drew the largest id";
    Base::SmartPtr<StatusRecorder> peerStatus = new StatusRecorder();
    Base::SmartPtr<CTcpChannel> server = new CTcpChannel(peerStatus, tcpPort);
    server->RegisterRPC(u"Echo", new EchoProcedure());
    // The server is listening before the channel hears anything, so the connection that follows
    // the decision finds someone to answer.
    ASSERT_EQ(1, server->Start());
    ASSERT_EQ(1, channel->Start());
    // Sent until it is heard: the channel may not be listening yet.
    ASSERT_TRUE(Eventually([&] {
        SendDatagram(Datagram(kMagic, 0xFFFFFFFFu), udpPort);
        std::this_thread::sleep_for(50ms);
        return !status->Values().empty();
    }));
    ASSERT_TRUE(peerStatus->WaitForCount(1));
    Base::SmartPtr<Base::ByteArray> out;
    EXPECT_EQ(1, channel->MakeRemoteCall(u"Echo", Pattern(100), out, 20000));
}

// Were any of these taken, the channel would connect to the listener (their id is the
// largest) a quarter of a second later.
TEST_F(BroadcastTcpChannelTest, OnlyAnExactDatagramWithAnotherIdDecides) {
    Base::SmartPtr<CBroadcastTcpChannel> channel = MakeChannel(status);
    if (channel->GetRandomId() == 0xFFFFFFFFu)
        GTEST_SKIP() << "the channel drew the largest id";
    // A bare listening socket stands in for the peer. Nothing accepts on it; it becomes readable
    // as soon as a connection is pending, which is all the test needs to know.
    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in any = Address("127.0.0.1", tcpPort);
    ASSERT_EQ(0, ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any));
    ASSERT_EQ(0, ::listen(listener.get(), 4));
    ASSERT_EQ(1, channel->Start());
    std::this_thread::sleep_for(200ms);  // listening by then; if not, nothing is proven, nothing fails

    // A valid datagram is 8 bytes, so this one has 9. Magic and id are both right, and only the
    // length can rule it out.
    std::vector<std::uint8_t> longer = Datagram(kMagic, 0xFFFFFFFFu);
    longer.push_back(0);
    ASSERT_TRUE(SendDatagram(longer, udpPort));
    ASSERT_TRUE(SendDatagram(Datagram(kMagic + 1, 0xFFFFFFFFu), udpPort));
    // The channel also hears its own broadcasts, so a datagram with its own id must not count as a
    // peer.
    ASSERT_TRUE(SendDatagram(Datagram(kMagic, channel->GetRandomId()), udpPort));
    ASSERT_TRUE(SendDatagram({0x67, 0x54, 0x13, 0x00}, udpPort));
    // 800 ms spans three of the quarter-second periods after which a wrongly accepted datagram
    // would show up as a connection.
    EXPECT_FALSE(Readable(listener.get(), 800));

    // The counter-check: the same channel does react to a correct datagram, so the silence before
    // was a refusal and not deafness.
    EXPECT_TRUE(Eventually([&] {
        SendDatagram(Datagram(kMagic, 0xFFFFFFFFu), udpPort);
        return Readable(listener.get(), 50);
    }));
}

// No network reaches the address: said once, not every quarter of a second.
TEST_F(BroadcastTcpChannelTest, ABroadcastThatCannotBeSentIsLoggedOnce) {
    const std::size_t mark = LogText().size();
    Base::SmartPtr<CBroadcastTcpChannel> channel = MakeChannel(status, u"198.51.100.255");
    ASSERT_EQ(1, channel->Start());
    const std::string line = "cannot send the discovery datagram to 198.51.100.255:" + std::to_string(udpPort);
    ASSERT_TRUE(Eventually([&] { return Count(LogText().substr(mark), line) == 1; }));
    std::this_thread::sleep_for(800ms);  // three more attempts
    EXPECT_EQ(1u, Count(LogText().substr(mark), line));
    // The reason in the system's words, as strerror puts them, not by a number.
    const std::string log = LogText().substr(mark);
    // The reason stands in parentheses after the line. Skipping the line's length plus 2 passes
    // the space and the opening bracket: a line of 70 characters found at 10 puts the reason at
    // 82.
    const std::size_t reason = log.find(line + " (") + line.size() + 2;
    const std::string text = log.substr(reason, log.find(')', reason) - reason);
    // A text such as "101" has no character outside the digits, so the search returns npos and the
    // check fails.
    EXPECT_NE(std::string::npos, text.find_first_not_of("0123456789")) << "a number: " << text;
    // Which error the send meets depends on the machine's routing, so any of the three is
    // accepted.
    EXPECT_TRUE(text == std::strerror(ENETUNREACH) || text == std::strerror(EACCES) || text == std::strerror(EINVAL))
        << text;
}

TEST_F(BroadcastTcpChannelTest, AnAddressThatIsNotDottedMeansTheLimitedBroadcast) {
    Fd receiver(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // The receiver and the channel both bind this UDP port, so address reuse has to be set before
    // the bind.
    const int on = 1;
    ::setsockopt(receiver.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in any = Address("0.0.0.0", udpPort);
    ASSERT_EQ(0, ::bind(receiver.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any));
    const std::size_t mark = LogText().size();
    Base::SmartPtr<CBroadcastTcpChannel> channel = MakeChannel(status, u"peer.local");
    ASSERT_EQ(1, channel->Start());
    // Either the datagram arrives or the log names the limited broadcast address in a failure.
    // Silence on both sides fails the test, and a logged failure only skips it.
    if (!Readable(receiver.get(), 2000)) {
        ASSERT_NE(std::string::npos, LogText().find("255.255.255.255", mark)) << "neither sent nor failed";
        GTEST_SKIP() << "this machine has no route for the limited broadcast";
    }
    // The buffer is larger than a datagram, so a result of exactly 8 also proves that nothing
    // follows the id.
    std::uint8_t bytes[16];
    ASSERT_EQ(8, ::recv(receiver.get(), bytes, sizeof bytes, 0));
    EXPECT_EQ(Datagram(kMagic, channel->GetRandomId()), std::vector<std::uint8_t>(bytes, bytes + 8));
}

// A spoofed datagram decides, but only for a while: nobody connects, the decision
// expires, and the next datagram decides afresh.
TEST_F(BroadcastTcpChannelTest, ADecisionThatLeadsToNoHandshakeExpiresAndDiscoveryStartsAgain) {
    Base::SmartPtr<CBroadcastTcpChannel> channel = MakeChannel(status);
    // The test needs an id below the channel's and one above it, which neither 0 nor 0xFFFFFFFF
    // leaves room for.
    if (channel->GetRandomId() == 0 || channel->GetRandomId() == 0xFFFFFFFFu)
        GTEST_SKIP() << "the channel drew an id at an end";
    const std::size_t mark = LogText().size();
    ASSERT_EQ(1, channel->Start());
    ASSERT_TRUE(Eventually([&] {
        SendDatagram(Datagram(kMagic, 0), udpPort);
        return LogText().find("chose 127.0.0.1: its id 0 is smaller than ours", mark) != std::string::npos;
    }));
    ASSERT_TRUE(Eventually([&] { return LogText().find("no handshake with 127.0.0.1 within", mark) != std::string::npos; }));

    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in local = Address("127.0.0.1", tcpPort);
    // While the channel still listens on this port the bind fails, so it is retried until the
    // expired decision has released the port.
    ASSERT_TRUE(Eventually([&] { return ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0; }));
    ASSERT_EQ(0, ::listen(listener.get(), 4));
    // The second datagram carries the largest id, so the fresh decision is the opposite one: the
    // channel now connects instead of serving.
    EXPECT_TRUE(Eventually([&] {
        SendDatagram(Datagram(kMagic, 0xFFFFFFFFu), udpPort);
        return Readable(listener.get(), 50);
    }));
    EXPECT_NE(std::string::npos, LogText().find("its id 4294967295 is larger than ours", mark));
}

TEST(LinkLocalNetwork, OnlySendersOnTheLinkLocalNetworkOfTheirInterfaceCount) {
    using Address = CLinkLocalNetwork::InterfaceAddress;
    // Keeps addresses in network byte order, the form in which the address and mask fields below
    // are filled.
    const auto ip = [](const char* text) {
        in_addr a{};
        ::inet_pton(AF_INET, text, &a);
        return a;
    };
    const Address linkLocal{ip("169.254.7.1").s_addr, ip("255.255.0.0").s_addr, false};
    const Address office{ip("192.168.1.10").s_addr, ip("255.255.255.0").s_addr, false};
    const Address loopback{ip("127.0.0.1").s_addr, ip("255.0.0.0").s_addr, true};
    const struct {
        const char* sender;
        std::vector<Address> interfaceAddresses;
        bool admitted;
    } cases[] = {
        {"169.254.200.9", {linkLocal}, true},
        {"169.254.200.9", {office}, false},            // claims the link-local network on another interface
        {"192.168.1.20", {office, linkLocal}, false},  // a directly attached network that is not link-local
        {"10.0.0.5", {linkLocal}, false},
        {"127.0.0.1", {loopback}, true},               // two copies on one machine
        {"169.254.200.9", {loopback}, false},
        {"169.254.200.9", {}, false},                  // the interface is not known
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.admitted, CLinkLocalNetwork::Admits(ip(c.sender), c.interfaceAddresses)) << c.sender;
    // Index 0 gives an empty list, the same input as the last row above, so a sender on an unknown
    // interface is refused.
    EXPECT_TRUE(CLinkLocalNetwork::AddressesOf(0).empty());
}
