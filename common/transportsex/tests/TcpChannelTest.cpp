// TCP channels in one process over loopback.
#include "transportsex/PacketCompressor.h"
#include "transportsex/TcpChannel.h"
#include "transportsex/TcpServerDevice.h"
#include "testsupport/ManualTickSource.h"

#include "ChannelTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
    // Before Start.
    void UseClock(Base::SmartPtr<CTickSource> clock) { tickSource = clock; }
    void SetLostPeerTimeout(DWORD milliseconds) { lostPeerTimeout = milliseconds; }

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

// A server on `clock` (the system's when null), whose peer counts as lost after
// `lostPeerMs` (the default when 0).
Peer StartServer(DWORD port = 0, Base::SmartPtr<CTickSource> clock = nullptr, DWORD lostPeerMs = 0) {
    Peer server;
    server.channel = new FastTcpChannel(server.status, port);
    if (clock)
        server.channel->UseClock(clock);
    if (lostPeerMs != 0)
        server.channel->SetLostPeerTimeout(lostPeerMs);
    EXPECT_EQ(1, server.channel->Start());
    EXPECT_TRUE(Eventually([&] { return server.channel->ListeningPort() != 0; }));
    return server;
}

// A client on `clock` (the system's when null), whose peer counts as lost after
// `lostPeerMs` (the default when 0).
Peer StartClient(DWORD port, Base::SmartPtr<CTickSource> clock = nullptr, DWORD lostPeerMs = 0) {
    Peer client;
    client.channel = new FastTcpChannel(client.status, u"127.0.0.1", port);
    if (clock)
        client.channel->UseClock(clock);
    if (lostPeerMs != 0)
        client.channel->SetLostPeerTimeout(lostPeerMs);
    EXPECT_EQ(1, client.channel->Start());
    return client;
}

// Plays the other end by hand on blocking sockets: a server (with a small receive
// buffer) that accepts, or a client that connects. It reads frames only when the test
// asks.
class HandServer {
public:
    HandServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);  // the accepted socket inherits it
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~HandServer() {
        ClosePeer();
        ::close(listener_);
    }
    DWORD Port() const { return port_; }
    // The next connection, in place of the one before.
    bool Accept(std::chrono::milliseconds wait = kDeadline) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) != 1)
            return false;
        ClosePeer();
        peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return peer_ >= 0;
    }
    // Plays the client instead, on 127.0.0.1:port.
    bool Connect(DWORD port) {
        ClosePeer();
        peer_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        return ::connect(peer_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    void ClosePeer() {
        if (peer_ >= 0)
            ::close(peer_);
        peer_ = -1;
    }
    bool SendFrame(const Base::SmartPtr<CPacket>& packet) {
        std::vector<std::uint8_t> frame(packet->GetFrameSize());
        packet->Serialize(frame.data(), static_cast<unsigned>(frame.size()));
        return ::send(peer_, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
    }
    // Whether the other end closes the connection in time; what it sends is passed over.
    bool ClosedByPeer() {
        std::vector<std::uint8_t> sink(1 << 16);
        for (;;) {
            pollfd p{peer_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kDeadline).count())) != 1)
                return false;
            if (::recv(peer_, sink.data(), sink.size(), 0) <= 0)
                return true;
        }
    }
    // The next frame, or null when none comes in time or it does not parse.
    Base::SmartPtr<CPacket> ReadFrame() {
        std::uint8_t header[CPacketParser::HeaderSize];
        PacketHeader parsed;
        if (!ReadExactly(header, sizeof header) ||
            CPacketParser::ValidateHeader(header, sizeof header, parsed) != HeaderCheck::Valid)
            return nullptr;
        std::vector<std::uint8_t> body(parsed.length);
        if (!ReadExactly(body.data(), body.size()))
            return nullptr;
        return CPacketParser::ParsePacket(parsed, body.data(), body.size());
    }
    bool SendPong(DWORD tick) {
        Base::SmartPtr<CPacket> pong = new CPacket();
        pong->type = PacketType::Pong;
        pong->tick = tick;
        return SendFrame(pong);
    }
    bool SendPing() {
        Base::SmartPtr<CPacket> ping = new CPacket();
        ping->type = PacketType::Ping;
        ping->tick = 1;
        return SendFrame(ping);
    }
    // Whether the other end has sent something, or closed, by now.
    bool HasSpoken() const {
        pollfd p{peer_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }

private:
    bool ReadExactly(std::uint8_t* buffer, std::size_t length) {
        while (length > 0) {
            pollfd p{peer_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kDeadline).count())) != 1)
                return false;
            const ssize_t n = ::recv(peer_, buffer, length, 0);
            if (n <= 0)
                return false;
            buffer += n;
            length -= static_cast<std::size_t>(n);
        }
        return true;
    }

    int listener_ = -1;
    int peer_ = -1;
    DWORD port_ = 0;
};

// `partner` joins `server` as its peer: it connects and answers the first ping, and
// the server is then in session with it. `beforeAnswer` runs just before the answer.
::testing::AssertionResult JoinAsPartner(HandServer& partner, Peer& server,
                                         const std::function<void()>& beforeAnswer = {}) {
    if (!partner.Connect(server.channel->ListeningPort()))
        return ::testing::AssertionFailure() << "no connection";
    const Base::SmartPtr<CPacket> first = partner.ReadFrame();
    if (!first || first->type != PacketType::Ping)
        return ::testing::AssertionFailure() << "no first ping";
    if (beforeAnswer)
        beforeAnswer();
    if (!partner.SendPong(first->tick) || !server.status->WaitForCount(1))
        return ::testing::AssertionFailure() << "no session after the answer";
    return ::testing::AssertionSuccess();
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

// Calls from many threads at once in both directions, small and large, while the
// keep-alive runs: callers and dispatcher threads write their own frames when they find
// no write in progress, and the I/O threads the rest. No frame mixes with another:
// every answer carries exactly its own call's bytes.
TEST(TcpChannel, CallsFromManyThreadsAtOnceEachGetTheirOwnBytesBack) {
    Peer server = StartServer();
    Peer client = StartClient(server.channel->ListeningPort());
    ASSERT_TRUE(server.status->WaitForCount(1));
    ASSERT_TRUE(client.status->WaitForCount(1));
    for (Peer* peer : {&server, &client}) peer->channel->set_CompressionEnabled(0);

    constexpr int kThreads = 12;
    constexpr int kCalls = 40;
    std::atomic<int> failed{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            CCommunicationChannel& channel = t % 4 == 3 ? *server.channel : *client.channel;
            for (int i = 0; i < kCalls; ++i) {
                // Every seventh call is large enough that its write has to wait for room.
                const unsigned size = i % 7 == 6 ? (256u << 10) + static_cast<unsigned>(t)
                                                 : 1 + static_cast<unsigned>(i * 131 + t) % 2000;
                Base::SmartPtr<Base::ByteArray> input = Pattern(size, static_cast<unsigned>(t * 1000 + i + 1));
                Base::SmartPtr<Base::ByteArray> out;
                if (channel.MakeRemoteCall(u"Echo", input, out, 60000) != 1)
                    ++failed;
                else if (!SameBytes(*input, *out))
                    ++wrong;
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(0, failed.load());
    EXPECT_EQ(0, wrong.load());
    EXPECT_EQ(1, client.channel->IsConnected());
}

// A caller's own write that fills the socket (a peer that reads nothing, through a small
// receive buffer) returns to the caller, and the I/O thread writes the rest once the
// peer reads: the call arrives whole, and the next one after it.
TEST(TcpChannel, ACallersWriteThatFillsTheSocketIsFinishedByTheIoThread) {
    HandServer hand;
    Peer client = StartClient(hand.Port());
    ASSERT_TRUE(hand.Accept());
    Base::SmartPtr<CPacket> ping = hand.ReadFrame();
    ASSERT_TRUE(ping);
    ASSERT_EQ(PacketType::Ping, ping->type);
    ASSERT_TRUE(hand.SendPong(ping->tick));
    ASSERT_TRUE(client.status->WaitForCount(1));
    client.channel->set_CompressionEnabled(0);

    CCallbackParams big(Pattern(8u << 20, 5), new Base::ByteArray());
    CCallbackParams after(Pattern(100, 6), new Base::ByteArray());
    EXPECT_EQ(0, client.channel->SendRPC(u"Big", big, 0));  // returns with most of it unsent
    EXPECT_EQ(0, client.channel->SendRPC(u"After", after, 0));

    std::vector<Base::SmartPtr<CPacket>> calls;
    while (calls.size() < 2) {
        Base::SmartPtr<CPacket> frame = hand.ReadFrame();
        ASSERT_TRUE(frame);
        if (frame->type == PacketType::RpcCall)
            calls.push_back(frame);
    }
    EXPECT_TRUE(calls[0]->functionName == u"Big");
    EXPECT_TRUE(SameBytes(*calls[0]->payload, *big.inputBuffer));
    EXPECT_TRUE(calls[1]->functionName == u"After");
    EXPECT_TRUE(SameBytes(*calls[1]->payload, *after.inputBuffer));
    EXPECT_EQ(1, client.channel->IsConnected());
}

// A compressed call weighs what it expands to, also while it waits for the handshake:
// calls that come before the peer has answered this side's ping count expanded, against
// the bound of calls queued, on either end of the link. Within it they are answered once
// the peer answers; past it the connection is dropped.
namespace {

struct EarlyCalls {
    const char* name;
    bool channelServes;  // the channel is the server, the hand the client
    int calls;           // each 32 MiB of zeros, about a kilobyte compressed
    bool refused;
};

void PrintTo(const EarlyCalls& early, std::ostream* out) { *out << early.name; }

Base::SmartPtr<CPacket> CompressedEcho(std::uint16_t callId, const Base::SmartPtr<Base::ByteArray>& data) {
    Base::SmartPtr<CPacket> packet = new CPacket();
    packet->InitRpcCallPacket(callId, u"Echo", data);
    CPacketCompressor compressor(1);
    EXPECT_EQ(1, compressor.Compress(packet, CompressionType::Zstd, 3));
    EXPECT_LT(packet->payload->get_Length(), 64u * 1024);
    return packet;
}

} // namespace

class EarlyCompressedCallsTest : public ::testing::TestWithParam<EarlyCalls> {};

TEST_P(EarlyCompressedCallsTest, CountWhatTheyExpandToAgainstTheBoundOfCallsQueued) {
    LogPath();
    const EarlyCalls& early = GetParam();
    HandServer hand;
    Peer channel;
    if (early.channelServes) {
        channel = StartServer();
        ASSERT_TRUE(hand.Connect(channel.channel->ListeningPort()));
    } else {
        channel = StartClient(hand.Port());
        ASSERT_TRUE(hand.Accept());
    }
    const Base::SmartPtr<CPacket> ping = hand.ReadFrame();
    ASSERT_TRUE(ping && ping->type == PacketType::Ping);
    const std::size_t mark = LogText().size();
    Base::SmartPtr<Base::ByteArray> zeros = new Base::ByteArray(32u << 20);
    std::memset(zeros->get_Data(), 0, zeros->get_Length());
    const Base::SmartPtr<CPacket> call = CompressedEcho(1, zeros);
    zeros = nullptr;
    for (int i = 0; i < early.calls; ++i) {
        call->callId = static_cast<std::uint16_t>(i + 1);
        if (!hand.SendFrame(call))
            break;  // dropped meanwhile
    }
    const char* refusal = "CBaseChannel - The peer calls without answering, connection dropped.";
    if (early.refused) {
        EXPECT_TRUE(Eventually([&] { return LogText().find(refusal, mark) != std::string::npos; }));
        EXPECT_TRUE(hand.ClosedByPeer());
        return;
    }
    ASSERT_TRUE(hand.SendPong(ping->tick));
    std::set<int> answered;
    while (answered.size() < static_cast<std::size_t>(early.calls)) {
        const Base::SmartPtr<CPacket> frame = hand.ReadFrame();
        ASSERT_TRUE(frame) << answered.size() << " answered";
        if (frame->type == PacketType::RpcResponse) {
            answered.insert(frame->callId);
        } else if (frame->type == PacketType::Ping) {
            ASSERT_TRUE(hand.SendPong(frame->tick));
        }
    }
    EXPECT_EQ(std::string::npos, LogText().find(refusal, mark));
    EXPECT_EQ(1, channel.channel->IsConnected());
}

INSTANTIATE_TEST_SUITE_P(BothEnds, EarlyCompressedCallsTest,
                         ::testing::Values(EarlyCalls{"ServerWithinTheBound", true, 3, false},
                                           EarlyCalls{"ServerPastTheBound", true, 5, true},
                                           EarlyCalls{"ClientWithinTheBound", false, 3, false},
                                           EarlyCalls{"ClientPastTheBound", false, 5, true}),
                         [](const ::testing::TestParamInfo<EarlyCalls>& info) { return std::string(info.param.name); });

namespace {

// Takes every connection and closes it at once, counting them.
class ClosingServer {
public:
    ClosingServer() : thread_([this] { Run(); }) {}
    ~ClosingServer() {
        stop_ = true;
        thread_.join();
    }
    DWORD Port() const { return hand_.Port(); }
    int Accepted() const { return accepted_.load(); }

private:
    void Run() {
        while (!stop_.load())
            if (hand_.Accept(20ms)) {
                hand_.ClosePeer();
                ++accepted_;
            }
    }

    HandServer hand_;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

} // namespace

// A client whose connections are closed at once does not spin: it connects again only
// after a pause that doubles each time, up to a few seconds, and what it logs stays
// small. The clock is the channel's own, moved by hand.
TEST(TcpChannel, AClientWhoseConnectionsAreClosedAtOnceConnectsAgainAfterAGrowingPause) {
    LogPath();
    Base::SmartPtr<CManualTickSource> clock = new CManualTickSource(1000);
    ClosingServer server;
    const std::size_t mark = LogText().size();
    Peer client = StartClient(server.Port(), clock);
    ASSERT_TRUE(Eventually([&] { return server.Accepted() == 1; }));
    int expected = 1;
    for (const DWORD pause : {100u, 200u, 400u, 800u, 1600u, 3200u, 4000u, 4000u}) {
        std::this_thread::sleep_for(100ms);  // time enough to connect again, were it allowed
        clock->Advance(pause - 1);
        std::this_thread::sleep_for(100ms);
        ASSERT_EQ(expected, server.Accepted()) << "before a pause of " << pause << " ms ended";
        clock->Advance(1);
        ++expected;
        ASSERT_TRUE(Eventually([&] { return server.Accepted() == expected; })) << "after a pause of " << pause;
    }
    EXPECT_EQ(0, client.channel->IsConnected());
    EXPECT_LT(LogText().size() - mark, 16u * 1024);
}

// A server that took the connection and never speaks keeps a queued client waiting for
// the lost-peer time, not for ever: then the client says so and connects again.
TEST(TcpChannel, AClientOnASilentServerGivesUpAfterTheLostPeerTimeAndConnectsAgain) {
    LogPath();
    Base::SmartPtr<CManualTickSource> clock = new CManualTickSource(1000);
    HandServer silent;
    constexpr DWORD kLostPeerMs = 3000;
    const std::size_t mark = LogText().size();
    Peer client = StartClient(silent.Port(), clock, kLostPeerMs);
    ASSERT_TRUE(silent.Accept());
    const Base::SmartPtr<CPacket> ping = silent.ReadFrame();  // the client has its connection
    ASSERT_TRUE(ping && ping->type == PacketType::Ping);
    const char* line = "CBaseChannel - The peer took the connection but never spoke, connecting again.";
    clock->Advance(kLostPeerMs);
    EXPECT_FALSE(silent.Accept(300ms)) << "gave up its place before its time";
    EXPECT_EQ(std::string::npos, LogText().find(line, mark));
    clock->Advance(1);
    EXPECT_TRUE(Eventually([&] { return LogText().find(line, mark) != std::string::npos; }));
    // The pause before connecting again starts when the client has logged and closed,
    // which a busy machine may reach only after a step of the clock: step it until the
    // client connects again.
    EXPECT_TRUE(Eventually([&] {
        clock->Advance(100);
        return silent.Accept(50ms);
    }));
}

// While another client waits, the server keeps the one it serves only while that one
// shows that it is there. A partner whose calls fill the server's bound of calls queued
// and running is not read meanwhile, so its answers to the server's pings wait unread:
// that silence is the server's own, and the partner keeps its connection.
TEST(TcpChannel, APartnerWhoseCallsTheServerHoldsBackKeepsItsConnectionWhileAnotherWaits) {
    LogPath();
    Base::SmartPtr<CManualTickSource> clock = new CManualTickSource(1000);
    Base::SmartPtr<GateProcedure> gate = new GateProcedure();
    Peer server;
    server.channel = new FastTcpChannel(server.status, 0);
    server.channel->UseClock(clock);
    server.channel->RegisterRPC(u"Gate", gate);
    ASSERT_EQ(1, server.channel->Start());
    ASSERT_TRUE(Eventually([&] { return server.channel->ListeningPort() != 0; }));
    // At the end the calls leave the gate, and the channel is stopped before it goes.
    const std::shared_ptr<void> atTheEnd(nullptr, [&](void*) {
        gate->Open();
        server.channel->Stop();
    });
    const std::size_t mark = LogText().size();
    HandServer partner;
    ASSERT_TRUE(JoinAsPartner(partner, server));
    HandServer waiting;  // waits its turn, and pings while it waits
    ASSERT_TRUE(waiting.Connect(server.channel->ListeningPort()));
    // Five calls of 32 MiB of zeros each, about a kilobyte each on the link: past the
    // bound, reading stops until they have run, and they wait at the gate.
    Base::SmartPtr<Base::ByteArray> zeros = new Base::ByteArray(32u << 20);
    std::memset(zeros->get_Data(), 0, zeros->get_Length());
    Base::SmartPtr<CPacket> call = new CPacket();
    call->InitRpcCallPacket(1, u"Gate", zeros);
    CPacketCompressor compressor(1);
    ASSERT_EQ(1, compressor.Compress(call, CompressionType::Zstd, 3));
    zeros = nullptr;
    for (std::uint16_t id = 1; id <= 5; ++id) {
        call->callId = id;
        ASSERT_TRUE(partner.SendFrame(call));
    }
    // All five read and waiting at the gate: the server reads nothing more. (Steps taken
    // before that would move the clock faster than the server reads.)
    ASSERT_TRUE(gate->WaitEntered(5));
    // Three seconds in steps of 100 ms; the partner answers every ping at once.
    for (int step = 0; step < 30; ++step) {
        Base::SmartPtr<CPacket> ping = new CPacket();
        ping->type = PacketType::Ping;
        ping->tick = 1;
        ASSERT_TRUE(waiting.SendFrame(ping));
        clock->Advance(100);
        Base::SmartPtr<CPacket> frame;
        do {
            frame = partner.ReadFrame();
            ASSERT_TRUE(frame) << "the partner's connection was closed at step " << step << "\n"
                               << LogText().substr(mark);
        } while (frame->type != PacketType::Ping);
        ASSERT_TRUE(partner.SendPong(frame->tick));
    }
    EXPECT_EQ(1, server.channel->IsConnected());
}

namespace {

// What a partner does once another connection waits for the server: it answers every
// ping for `answeredMs`, then falls silent (its process stopped, its answers held up) for
// `silentMs`; whether it keeps the link through that. The lost-peer time is five seconds.
// In some rows the server itself stops for `pauseMs`: its clock runs on unannounced, as
// when its process is stopped or not run for a while. Where the stop lands is `stop`.
enum class ServerStop {
    WithinAPass,            // within the wait of a pass, once `pauseAtMs` have passed
    AfterALook,             // just after the I/O thread's next look at the clock then,
                            // between a pass's reading of the time and its judging of the peer
    AsTheFirstAnswerComes,  // just before the partner's first answer, which nobody waited
                            // for: the pass that reads that answer sees it first
};

struct SilenceCase {
    const char* name;
    DWORD answeredMs;
    DWORD silentMs;
    bool kept;
    DWORD pauseAtMs = 0;
    DWORD pauseMs = 0;
    ServerStop stop = ServerStop::WithinAPass;
};

// A hand-driven clock that can also run on without telling its listeners, at once or
// just after its next reading.
class PausingClock : public CManualTickSource {
public:
    DWORD GetTickCount() override {
        const DWORD tick = CManualTickSource::GetTickCount() + unannounced_.load();
        unannounced_ += afterNextRead_.exchange(0);
        return tick;
    }
    void RunOnUnannounced(DWORD milliseconds) { unannounced_ += milliseconds; }
    void RunOnUnannouncedAfterNextRead(DWORD milliseconds) { afterNextRead_ = milliseconds; }

private:
    std::atomic<DWORD> unannounced_{0};
    std::atomic<DWORD> afterNextRead_{0};
};

// True once nothing has read the clock for 20 ms: the server's I/O thread is within the
// wait of a pass, and its next look at the clock is in the pass that what wakes it starts.
bool ClockAtRest(const CManualTickSource& clock) {
    return Eventually([&] {
        const auto reads = clock.GetReadCount();
        std::this_thread::sleep_for(20ms);
        return clock.GetReadCount() == reads;
    });
}

std::ostream& operator<<(std::ostream& out, const SilenceCase& c) { return out << c.name; }

class APartnerFallingSilentWhileAnotherWaits : public ::testing::TestWithParam<SilenceCase> {};

} // namespace

// One that answered once and fell silent gives way within about a second; one that went
// on answering for two seconds has shown it is a peer, and keeps the link while silent
// up to the lost-peer time, as when nobody waits. The server's own pause counts neither
// against the partner nor for it, nor ends the session. The clock is the test's, in steps
// of 100 ms, with the waiting one pinging at each.
TEST_P(APartnerFallingSilentWhileAnotherWaits, KeepsTheLinkOnlyOnceItHasShownItIsAPeer) {
    const SilenceCase& c = GetParam();
    Base::SmartPtr<PausingClock> clock = new PausingClock();
    Peer server = StartServer(0, clock, 5000);
    ASSERT_NE(0u, server.channel->ListeningPort());
    const std::shared_ptr<void> atTheEnd(nullptr, [&](void*) { server.channel->Stop(); });
    HandServer partner;
    if (c.stop == ServerStop::AsTheFirstAnswerComes)
        ASSERT_TRUE(JoinAsPartner(partner, server, [&] {
            EXPECT_TRUE(ClockAtRest(*clock));
            clock->RunOnUnannounced(c.pauseMs);
        }));
    else
        ASSERT_TRUE(JoinAsPartner(partner, server));
    HandServer waiting;
    ASSERT_TRUE(waiting.Connect(server.channel->ListeningPort()));
    Base::SmartPtr<CPacket> ping = new CPacket();
    ping->type = PacketType::Ping;
    ping->tick = 1;
    for (DWORD elapsed = 0; elapsed < c.answeredMs + c.silentMs; elapsed += 100) {
        ASSERT_TRUE(waiting.SendFrame(ping));
        const auto reads = clock->GetReadCount();
        clock->Advance(100);
        if (elapsed < c.answeredMs) {
            Base::SmartPtr<CPacket> frame;
            do {
                frame = partner.ReadFrame();
                ASSERT_TRUE(frame) << "closed at " << elapsed << " ms";
            } while (frame->type != PacketType::Ping);
            ASSERT_TRUE(partner.SendPong(frame->tick));
        }
        ASSERT_TRUE(Eventually([&] { return clock->GetReadCount() >= reads + 3; }));
        if (c.pauseMs != 0 && c.stop != ServerStop::AsTheFirstAnswerComes && elapsed == c.pauseAtMs) {
            // Into the wait of a pass that follows the step's.
            const auto settled = clock->GetReadCount();
            ASSERT_TRUE(Eventually([&] { return clock->GetReadCount() >= settled + 10; }));
            const auto before = clock->GetReadCount();
            if (c.stop == ServerStop::AfterALook)
                clock->RunOnUnannouncedAfterNextRead(c.pauseMs);
            else
                clock->RunOnUnannounced(c.pauseMs);
            ASSERT_TRUE(Eventually([&] { return clock->GetReadCount() >= before + 3; }));
        }
    }
    EXPECT_EQ(c.kept ? 1 : 0, server.channel->IsConnected());
    if (c.kept) {
        EXPECT_EQ(std::vector<ChannelStatus>{Connected}, server.status->Values()) << "the session ended meanwhile";
    } else {
        EXPECT_TRUE(partner.ClosedByPeer());
    }
}

INSTANTIATE_TEST_SUITE_P(TcpChannel, APartnerFallingSilentWhileAnotherWaits,
                         ::testing::Values(SilenceCase{"AnsweredOnce", 0, 1500, false},
                                           SilenceCase{"AnsweredForASecond", 1000, 1500, false},
                                           SilenceCase{"AnsweredForTwoSeconds", 2100, 4500, true},
                                           SilenceCase{"SilentPastTheLostPeerTime", 2100, 7000, false},
                                           SilenceCase{"TheServerPausingWhileThePartnerIsNew", 3000, 0, true, 500, 1500},
                                           SilenceCase{"TheServerPausingPastTheLostPeerTime", 3000, 0, true, 2500, 6000},
                                           SilenceCase{"TheServerStoppedBetweenLookingAndJudging", 3000, 0, true, 2500,
                                                       6000, ServerStop::AfterALook},
                                           SilenceCase{"TheServerStoppedAsTheFirstAnswerCame", 0, 2000, false, 0, 1500,
                                                       ServerStop::AsTheFirstAnswerComes}),
                         [](const ::testing::TestParamInfo<SilenceCase>& info) { return std::string(info.param.name); });

// A connection that waits its turn behind a partner sends, before it is served, a pong
// for a ping it was never sent, its tick chosen to look like a slow link's answer, then
// falls silent once served. Its pong is read before the server has looked for others
// that wait, yet others did: it is given what one that answers at once is, about a
// second, not a slow link's time, before the one waiting after it is served. The clock
// is the test's, in steps of 100 ms.
TEST(TcpChannel, APongSentBeforeItsPingBuysAWaitingConnectionNoTime) {
    Base::SmartPtr<CManualTickSource> clock = new CManualTickSource(100000);
    Peer server = StartServer(0, clock);
    ASSERT_NE(0u, server.channel->ListeningPort());
    const std::shared_ptr<void> atTheEnd(nullptr, [&](void*) { server.channel->Stop(); });
    HandServer partner;  // answers once and falls silent
    ASSERT_TRUE(JoinAsPartner(partner, server));
    HandServer forger;
    ASSERT_TRUE(forger.Connect(server.channel->ListeningPort()));
    // Its tick 3 s ahead: served in about a second, it reads as a round trip of 1.9 s.
    ASSERT_TRUE(forger.SendPong(clock->GetTickCount() + 3000));
    HandServer next;
    ASSERT_TRUE(next.Connect(server.channel->ListeningPort()));
    int servedAt = -1;
    int step = 0;
    for (; step < 60 && !next.HasSpoken(); ++step) {
        ASSERT_TRUE(next.SendPing());
        if (servedAt < 0) {
            ASSERT_TRUE(forger.SendPing());
        }
        const auto reads = clock->GetReadCount();
        clock->Advance(100);
        ASSERT_TRUE(Eventually([&] { return clock->GetReadCount() >= reads + 3; }));
        if (servedAt < 0 && forger.HasSpoken())
            servedAt = step;
    }
    ASSERT_GE(servedAt, 0) << "the forger was never served";
    EXPECT_LE(step - servedAt, 15) << "steps of 100 ms the forger held the link";
}

// A connection served while nobody waits, whose first pong bears a tick made up to look
// like a slow link's answer: once another comes, it still has about a second to show
// itself, as one that answered at once does.
TEST(TcpChannel, AMadeUpRoundTripBuysAConnectionServedAloneNoTime) {
    Base::SmartPtr<CManualTickSource> clock = new CManualTickSource(100000);
    Peer server = StartServer(0, clock);
    ASSERT_NE(0u, server.channel->ListeningPort());
    const std::shared_ptr<void> atTheEnd(nullptr, [&](void*) { server.channel->Stop(); });
    HandServer forger;
    ASSERT_TRUE(forger.Connect(server.channel->ListeningPort()));
    ASSERT_TRUE(forger.SendPong(clock->GetTickCount() - 4000));
    ASSERT_TRUE(server.status->WaitForCount(1));
    HandServer next;
    ASSERT_TRUE(next.Connect(server.channel->ListeningPort()));
    int step = 0;
    for (; step < 60 && !next.HasSpoken(); ++step) {
        ASSERT_TRUE(next.SendPing());
        const auto reads = clock->GetReadCount();
        clock->Advance(100);
        ASSERT_TRUE(Eventually([&] { return clock->GetReadCount() >= reads + 3; }));
    }
    EXPECT_LE(step, 15) << "steps of 100 ms the forger held the link";
}
