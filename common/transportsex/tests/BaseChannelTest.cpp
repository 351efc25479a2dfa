// The base channel over in-memory pipes, with a hand-driven clock for every time-out.
#include "transportsex/BaseChannel.h"
#include "testsupport/ManualTickSource.h"
#include "testsupport/PipeDevice.h"

#include "ChannelTestSupport.h"
#include "ExpectThrow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Transports;
using namespace TransportsTest;

namespace {

constexpr unsigned kBig = 3u << 20;

class BaseChannelTest : public ::testing::Test {
protected:
    void SetUp() override { LogPath(); }

    Base::SmartPtr<TestChannel> MakeChannel(Base::SmartPtr<StatusRecorder> status,
                                            Base::SmartPtr<CPipeDevice> end) {
        Base::SmartPtr<TestChannel> channel = new TestChannel(status, end, clock);
        channel->RegisterRPC(u"Echo", new EchoProcedure());
        channel->RegisterRPC(u"Fail", new FailProcedure());
        return channel;
    }

    // Moves the clock, then waits until the I/O thread has read the new time three
    // times: at least one whole keep-alive step has run on it. For tests with a single
    // channel on the clock.
    void Step(DWORD milliseconds) {
        clock->Advance(milliseconds);
        const auto reads = clock->GetReadCount();
        ASSERT_TRUE(Eventually([&] { return clock->GetReadCount() >= reads + 3; }));
    }

    // Lets time run at ten clock milliseconds per real one until `done` holds.
    template <class F>
    bool RunClockUntil(F done) {
        return Eventually([&] {
            clock->Advance(10);
            return done();
        });
    }

    void ConnectBoth() {
        ASSERT_EQ(1, a->Start());
        ASSERT_EQ(1, b->Start());
        ASSERT_TRUE(statusA->WaitForCount(1));
        ASSERT_TRUE(statusB->WaitForCount(1));
    }

    // Starts A against the raw peer and proves the link with an immediate pong.
    void ConnectToRawPeer(RawPeer& peer) {
        ASSERT_EQ(1, a->Start());
        Base::SmartPtr<CPacket> ping = peer.ReadFrame();
        ASSERT_TRUE(ping);
        ASSERT_EQ(PacketType::Ping, ping->type);
        ASSERT_TRUE(peer.SendKeepAlive(PacketType::Pong, ping->tick));
        ASSERT_TRUE(statusA->WaitForCount(1));
    }

    Base::SmartPtr<CManualTickSource> clock = new CManualTickSource(1000);
    CPipeDevice::Pair ends = CPipeDevice::CreatePair();
    Base::SmartPtr<StatusRecorder> statusA = new StatusRecorder();
    Base::SmartPtr<StatusRecorder> statusB = new StatusRecorder();
    Base::SmartPtr<TestChannel> a = MakeChannel(statusA, ends.first);
    Base::SmartPtr<TestChannel> b = MakeChannel(statusB, ends.second);
};

using Statuses = std::vector<ChannelStatus>;

// A call made on its own thread, to be held inside the peer.
struct PendingCall {
    PendingCall(Base::SmartPtr<TestChannel> channel, const char16_t* name, DWORD timeoutMs)
        : thread([=, this] {
              CCallbackParams params(Pattern(64), new Base::ByteArray());
              result = channel->SendRPC(name, params, timeoutMs);
              outputLength = params.outputBuffer->get_Length();
              finished = true;
          }) {}
    ~PendingCall() {
        if (thread.joinable())
            thread.join();
    }
    std::atomic<int> result{-1};
    std::atomic<unsigned> outputLength{0xFFFFFFFFu};
    std::atomic<bool> finished{false};
    std::thread thread;
};

using Frame = std::vector<std::uint8_t>;

Frame CallFrame(const char16_t* name, unsigned short id, const Base::SmartPtr<Base::ByteArray>& data) {
    Base::SmartPtr<CPacket> packet = new CPacket();
    packet->InitRpcCallPacket(id, name, data);
    Frame frame(packet->GetFrameSize());
    packet->Serialize(frame.data(), static_cast<unsigned>(frame.size()));
    return frame;
}

} // namespace

// A pipe end whose first open throws something that belongs to no exception family.
class ThrowingOpenDevice : public CBaseDevice {
public:
    explicit ThrowingOpenDevice(Base::SmartPtr<CPipeDevice> end) : end_(end) {}
    int Open() override {
        if (throwsLeft_.exchange(0) > 0)
            throw 42;
        return end_->Open();
    }
    int IsReady() override { return end_->IsReady(); }
    int Close() override { return end_->Close(); }
    int WriteAsync(const void* buffer, DWORD length, DWORD* transferred, OVERLAPPED* overlapped) override {
        return end_->WriteAsync(buffer, length, transferred, overlapped);
    }
    int ReadAsync(void* buffer, DWORD length, DWORD* transferred, OVERLAPPED* overlapped) override {
        return end_->ReadAsync(buffer, length, transferred, overlapped);
    }
    int GetAsyncResult(OVERLAPPED* overlapped, DWORD* transferred) override {
        return end_->GetAsyncResult(overlapped, transferred);
    }

private:
    Base::SmartPtr<CPipeDevice> end_;
    std::atomic<int> throwsLeft_{1};
};

TEST_F(BaseChannelTest, AnythingThrownInAPassIsLoggedAndTheChannelGoesOn) {
    Base::SmartPtr<TestChannel> thrower = new TestChannel(statusA, new ThrowingOpenDevice(ends.first), clock);
    ASSERT_EQ(1, thrower->Start());
    ASSERT_EQ(1, b->Start());
    ASSERT_TRUE(statusA->WaitForCount(1));
    EXPECT_EQ(ChannelStatus::Connected, statusA->Values().front());
    EXPECT_NE(std::string::npos, LogText().find("CBaseChannel - IOThread error: unknown exception"));
    thrower->Stop();
}

TEST_F(BaseChannelTest, ConnectLossAndRecoveryEachReportOnceAndLossFailsWaitingCalls) {
    Base::SmartPtr<GateProcedure> gate = new GateProcedure();
    b->RegisterRPC(u"Gate", gate);
    ConnectBoth();
    {
        PendingCall call(a, u"Gate", 60000);
        ASSERT_TRUE(gate->WaitEntered(1));

        // Neither side hears the other any more.
        ends.first->SetPaused(true);
        ends.second->SetPaused(true);
        clock->Advance(a->lostPeerTimeout + 1);
        ASSERT_TRUE(statusA->WaitForCount(2));
        ASSERT_TRUE(statusB->WaitForCount(2));
        ASSERT_TRUE(Eventually([&] { return call.finished.load(); }));
        EXPECT_EQ(0, call.result.load());
        EXPECT_EQ(0u, call.outputLength.load());
        gate->Open();
    }

    ends.first->SetPaused(false);
    ends.second->SetPaused(false);
    ASSERT_TRUE(statusA->WaitForCount(3));
    ASSERT_TRUE(statusB->WaitForCount(3));

    // A full round trip after the recovery, then the reports once more.
    Base::SmartPtr<Base::ByteArray> out;
    EXPECT_EQ(1, a->MakeRemoteCall(u"Echo", Pattern(100), out, 10000));
    const Statuses expected{Connected, Disconnected, Connected};
    EXPECT_EQ(expected, statusA->Values());
    EXPECT_EQ(expected, statusB->Values());
    // The same link came back: nothing was opened again.
    EXPECT_EQ(1, ends.first->GetOpenCount());
    EXPECT_EQ(1, ends.second->GetOpenCount());
}

TEST_F(BaseChannelTest, APongExactlyMaxRoundTripOldDoesNotConnectOneMillisecondYoungerDoes) {
    RawPeer peer(ends.second);
    ASSERT_EQ(1, a->Start());
    Base::SmartPtr<CPacket> ping = peer.ReadFrame();
    ASSERT_TRUE(ping);
    ASSERT_EQ(PacketType::Ping, ping->type);
    EXPECT_EQ(1000u, ping->tick);
    const DWORD now = clock->GetTickCount();

    ASSERT_TRUE(peer.SendKeepAlive(PacketType::Pong, now - a->maxRoundTrip));
    ASSERT_TRUE(Eventually([&] { return a->GetStatistics().PacketsReceived == 1; }));
    EXPECT_EQ(0, a->IsConnected());
    EXPECT_TRUE(statusA->Values().empty());

    ASSERT_TRUE(peer.SendKeepAlive(PacketType::Pong, now - (a->maxRoundTrip - 1)));
    ASSERT_TRUE(statusA->WaitForCount(1));
    EXPECT_EQ(1, a->IsConnected());
    EXPECT_EQ(Statuses{Connected}, statusA->Values());
}

TEST_F(BaseChannelTest, ThePeerIsLostOnlyAfterMoreThanTheLostPeerTimeout) {
    RawPeer peer(ends.second);
    ConnectToRawPeer(peer);
    Step(a->lostPeerTimeout);
    EXPECT_EQ(1, a->IsConnected());
    clock->Advance(1);
    ASSERT_TRUE(statusA->WaitForCount(2));
    EXPECT_EQ((Statuses{Connected, Disconnected}), statusA->Values());
    EXPECT_EQ(ChannelState::DeviceReady, a->State());
}

class WriteFailureTest : public BaseChannelTest, public ::testing::WithParamInterface<int> {};

TEST_P(WriteFailureTest, DropsToDisconnectedFailsWaitingCallsAndReopensOnlyWithAutoReconnect) {
    const int autoReconnect = GetParam();
    a->set_AutoReconnect(autoReconnect);
    Base::SmartPtr<GateProcedure> gate = new GateProcedure();
    b->RegisterRPC(u"Gate", gate);
    ConnectBoth();
    PendingCall call(a, u"Gate", 60000);
    ASSERT_TRUE(gate->WaitEntered(1));

    ends.first->FailWrites(1);
    CCallbackParams oneWay(Pattern(8), new Base::ByteArray());
    EXPECT_EQ(0, a->SendRPC(u"Echo", oneWay, 0));
    ASSERT_TRUE(statusA->WaitForCount(2));
    EXPECT_EQ((Statuses{Connected, Disconnected}), statusA->Values());
    ASSERT_TRUE(Eventually([&] { return call.finished.load(); }));
    EXPECT_EQ(0, call.result.load());
    EXPECT_EQ(0u, call.outputLength.load());
    gate->Open();

    // B finds the broken link and opens its end again. It may open twice: when its read
    // fails before A has closed its end, A's close breaks B's first reopening.
    ASSERT_TRUE(RunClockUntil([&] { return ends.second->GetOpenCount() >= 2; }));
    if (autoReconnect) {
        ASSERT_TRUE(RunClockUntil([&] { return a->IsConnected() && b->IsConnected(); }));
        // The status is reported after the state changed.
        ASSERT_TRUE(statusA->WaitForCount(3));
        // A may open once more: B's reopening breaks the end A opened first, and a
        // failed read drops A's link at once.
        EXPECT_LE(2, ends.first->GetOpenCount());
        EXPECT_EQ((Statuses{Connected, Disconnected, Connected}), statusA->Values());
    } else {
        // A keeps passing without opening (a pass takes 100 ms while reopening is off).
        std::this_thread::sleep_for(400ms);
        EXPECT_EQ(1, ends.first->GetOpenCount());
        EXPECT_EQ(ChannelState::NotInitialized, a->State());
        EXPECT_EQ((Statuses{Connected, Disconnected}), statusA->Values());
    }
}

INSTANTIATE_TEST_SUITE_P(AutoReconnect, WriteFailureTest, ::testing::Values(1, 0));

// Each side counts itself connected once its own ping is answered, so the peer's first
// call may come before the peer has answered this side's ping, before or after its own
// ping, or with an answer that came too late to prove anything. In every order the call
// is answered, at once, as soon as the link is proven.
namespace {

enum class PeerStep {
    AnswerOurPing,    // a pong for the channel's first ping, in time
    AnswerTooLate,    // a pong for it that is maxRoundTrip old: proves nothing
    AnswerNextPing,   // lets the channel ping again and answers that ping in time
    SendItsPing,      // the peer's own ping
    Call,             // the first call, Echo with id 9
};

struct FirstCallOrder {
    const char* name;
    std::vector<PeerStep> steps;
};

void PrintTo(const FirstCallOrder& order, std::ostream* out) { *out << order.name; }

} // namespace

class FirstCallOrderTest : public BaseChannelTest, public ::testing::WithParamInterface<FirstCallOrder> {};

TEST_P(FirstCallOrderTest, TheFirstCallIsAnsweredWhateverItsPlaceInTheHandshake) {
    RawPeer peer(ends.second);
    ASSERT_EQ(1, a->Start());
    Base::SmartPtr<CPacket> ourPing = peer.ReadFrame();
    ASSERT_TRUE(ourPing && ourPing->type == PacketType::Ping);
    const Base::SmartPtr<Base::ByteArray> data = Pattern(64);
    std::vector<Base::SmartPtr<CPacket>> seen;  // frames read before the answer
    for (const PeerStep step : GetParam().steps) {
        switch (step) {
        case PeerStep::AnswerOurPing: ASSERT_TRUE(peer.SendKeepAlive(PacketType::Pong, ourPing->tick)); break;
        case PeerStep::AnswerTooLate:
            ASSERT_TRUE(peer.SendKeepAlive(PacketType::Pong, clock->GetTickCount() - a->maxRoundTrip));
            break;
        case PeerStep::AnswerNextPing: {
            clock->Advance(a->pingIntervalDeviceReady + 1);
            Base::SmartPtr<CPacket> next;
            do {
                next = peer.ReadFrame();
                if (next)
                    seen.push_back(next);
            } while (next && !(next->type == PacketType::Ping && next->tick != ourPing->tick));
            ASSERT_TRUE(next) << "no second ping";
            ASSERT_TRUE(peer.SendKeepAlive(PacketType::Pong, next->tick));
            break;
        }
        case PeerStep::SendItsPing: ASSERT_TRUE(peer.SendKeepAlive(PacketType::Ping, 4242)); break;
        case PeerStep::Call: {
            const Frame call = CallFrame(u"Echo", 9, data);
            ASSERT_TRUE(peer.Write(call.data(), static_cast<DWORD>(call.size())));
            break;
        }
        }
    }
    const auto start = std::chrono::steady_clock::now();
    Base::SmartPtr<CPacket> answer;
    for (const Base::SmartPtr<CPacket>& frame : seen)
        if (frame->type == PacketType::RpcResponse)
            answer = frame;
    while (!answer) {
        Base::SmartPtr<CPacket> frame = peer.ReadFrame();
        ASSERT_TRUE(frame) << "the call was never answered";
        if (frame->type == PacketType::RpcResponse)
            answer = frame;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(9, answer->callId);
    EXPECT_TRUE(SameBytes(*answer->payload, *data));
    EXPECT_EQ(1, a->IsConnected());
}

INSTANTIATE_TEST_SUITE_P(
    Orders, FirstCallOrderTest,
    ::testing::Values(
        FirstCallOrder{"PongThenCall", {PeerStep::AnswerOurPing, PeerStep::Call}},
        FirstCallOrder{"CallThenPong", {PeerStep::Call, PeerStep::AnswerOurPing}},
        FirstCallOrder{"ItsPingThenCallThenPong", {PeerStep::SendItsPing, PeerStep::Call, PeerStep::AnswerOurPing}},
        FirstCallOrder{"CallThenItsPingThenPong", {PeerStep::Call, PeerStep::SendItsPing, PeerStep::AnswerOurPing}},
        FirstCallOrder{"PongThenItsPingThenCall", {PeerStep::AnswerOurPing, PeerStep::SendItsPing, PeerStep::Call}},
        FirstCallOrder{"CallThenLatePongThenNextPingAnswered",
                       {PeerStep::SendItsPing, PeerStep::Call, PeerStep::AnswerTooLate, PeerStep::AnswerNextPing}}),
    [](const ::testing::TestParamInfo<FirstCallOrder>& info) { return std::string(info.param.name); });

// A peer that calls and calls without ever answering this side's ping is not given
// memory for all of it: past the bound of early calls its connection is dropped.
TEST_F(BaseChannelTest, CallsBeforeTheHandshakePastTheirBoundDropTheConnection) {
    RawPeer peer(ends.second);
    a->set_CompressionEnabled(0);
    ASSERT_EQ(1, a->Start());
    Base::SmartPtr<CPacket> ourPing = peer.ReadFrame();
    ASSERT_TRUE(ourPing && ourPing->type == PacketType::Ping);
    const Frame call = CallFrame(u"Echo", 1, Pattern(16u << 20));
    // Up to 192 MiB of calls, more than calls may hold queued; the writes fail once the
    // connection is dropped.
    for (int i = 0; i < 12 && peer.Write(call.data(), static_cast<DWORD>(call.size())); ++i) {
    }
    EXPECT_TRUE(Eventually([] {
        return LogText().find("CBaseChannel - The peer calls without answering, connection dropped.") !=
               std::string::npos;
    }));
    EXPECT_EQ(0, a->IsConnected());
}

// A peer that reads a large answer slowly but steadily keeps its link: the answer's
// write is judged by its progress, not by how long it takes as a whole (here twelve
// lost-peer times), and the peer is not counted lost while the pongs that would show it
// wait behind that answer.
TEST_F(BaseChannelTest, ASlowButSteadyReaderReadsALargeAnswerWhole) {
    constexpr unsigned kAnswer = 48u << 20;
    constexpr std::size_t kSlice = 1u << 20;
    a->dropStalledWriter = true;
    a->lostPeerTimeout = 1000;
    a->set_CompressionEnabled(0);
    ends.first->SetCapacity(kSlice);  // A's writes wait until the peer has read
    RawPeer peer(ends.second);
    ConnectToRawPeer(peer);
    const Base::SmartPtr<Base::ByteArray> data = Pattern(kAnswer, 7);
    {
        const Frame call = CallFrame(u"Echo", 5, data);
        ASSERT_TRUE(peer.Write(call.data(), static_cast<DWORD>(call.size())));
    }
    std::uint8_t header[CPacketParser::HeaderSize];
    PacketHeader parsed;
    ASSERT_TRUE(peer.ReadExactly(header, sizeof header));
    ASSERT_EQ(HeaderCheck::Valid, CPacketParser::ValidateHeader(header, sizeof header, parsed));
    ASSERT_EQ(PacketType::RpcResponse, parsed.type);
    std::vector<std::uint8_t> body(parsed.length);
    for (std::size_t at = 0; at < body.size(); at += kSlice) {
        ASSERT_TRUE(peer.ReadExactly(body.data() + at, std::min(kSlice, body.size() - at))) << "cut at " << at;
        Step(a->lostPeerTimeout / 4);
    }
    const Base::SmartPtr<CPacket> answer = CPacketParser::ParsePacket(parsed, body.data(), body.size());
    ASSERT_TRUE(answer);
    EXPECT_EQ(5, answer->callId);
    EXPECT_TRUE(SameBytes(*answer->payload, *data));
    EXPECT_EQ(1, a->IsConnected());
    EXPECT_EQ((Statuses{Connected}), statusA->Values());
}

// The side that receives a large answer slowly does not count its peer lost while the
// peer's pongs wait behind that answer: the answer's bytes show that the peer is there.
TEST_F(BaseChannelTest, ALargeAnswerThatComesSlowlyButSteadilyReachesItsCaller) {
    constexpr unsigned kAnswer = 8u << 20;
    constexpr std::size_t kSlice = 512u << 10;
    a->lostPeerTimeout = 1000;
    RawPeer peer(ends.second);
    ConnectToRawPeer(peer);
    PendingCall call(a, u"Slow", 60000);
    Base::SmartPtr<CPacket> asked;
    while (!asked || asked->type != PacketType::RpcCall) {
        asked = peer.ReadFrame();
        ASSERT_TRUE(asked);
    }
    Base::SmartPtr<CPacket> answer = new CPacket();
    answer->InitRpcResponsePacket(asked->callId, u"Slow", Pattern(kAnswer, 3));
    Frame frame(answer->GetFrameSize());
    ASSERT_TRUE(answer->Serialize(frame.data(), static_cast<unsigned>(frame.size())));
    for (std::size_t at = 0; at < frame.size(); at += kSlice) {
        ASSERT_TRUE(peer.Write(frame.data() + at, static_cast<DWORD>(std::min(kSlice, frame.size() - at))));
        Step(a->lostPeerTimeout / 4);
    }
    ASSERT_TRUE(Eventually([&] { return call.finished.load(); }));
    EXPECT_EQ(1, call.result.load());
    EXPECT_EQ(kAnswer, call.outputLength.load());
    EXPECT_EQ((Statuses{Connected}), statusA->Values());
}

TEST_F(BaseChannelTest, AtMostFivePingsWaitAndPongsOvertakeQueuedCalls) {
    RawPeer peer(ends.second);
    a->set_CompressionEnabled(0);
    ConnectToRawPeer(peer);

    // The first call fills the pipe and its write waits for room; the second waits in
    // the queue behind it.
    ends.first->SetCapacity(64 * 1024);
    CCallbackParams first(Pattern(kBig, 1), new Base::ByteArray());
    CCallbackParams second(Pattern(kBig, 2), new Base::ByteArray());
    EXPECT_EQ(0, a->SendRPC(u"First", first, 0));
    EXPECT_EQ(0, a->SendRPC(u"Second", second, 0));
    ASSERT_TRUE(Eventually([&] { return ends.first->GetBytesInFlight() == 64 * 1024; }));

    ASSERT_TRUE(peer.SendKeepAlive(PacketType::Ping, 77));
    ASSERT_TRUE(Eventually([&] { return a->GetStatistics().PacketsReceived == 2; }));
    for (int i = 0; i < 8; ++i) Step(a->pingIntervalConnected + 1);
    EXPECT_EQ(5, a->QueuedPings());

    // The call on the wire goes on; then the pong, the pings, and only then the call
    // that was queued before them.
    Base::SmartPtr<CPacket> frame = peer.ReadFrame();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->functionName == u"First");
    EXPECT_TRUE(SameBytes(*frame->payload, *first.inputBuffer));
    frame = peer.ReadFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(PacketType::Pong, frame->type);
    EXPECT_EQ(77u, frame->tick);
    int pings = 0;
    for (frame = peer.ReadFrame(); frame && frame->type == PacketType::Ping; frame = peer.ReadFrame()) ++pings;
    ASSERT_TRUE(frame);
    EXPECT_EQ(PacketType::RpcCall, frame->type);
    EXPECT_TRUE(frame->functionName == u"Second");
    EXPECT_TRUE(SameBytes(*frame->payload, *second.inputBuffer));
    // The five that waited went out in one write with the pong and the call behind them;
    // the one the keep-alive added as soon as they had left follows.
    EXPECT_EQ(5, pings);
    frame = peer.ReadFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(PacketType::Ping, frame->type);
}

// Calls queued behind a write that waits go out together in the next write: the same
// packets in the same order, each one counted.
TEST_F(BaseChannelTest, CallsQueuedBehindAWaitingWriteGoOutTogetherInOrderAndCountedOneByOne) {
    RawPeer peer(ends.second);
    a->set_CompressionEnabled(0);
    ConnectToRawPeer(peer);
    const ChannelStatistics before = a->GetStatistics();

    ends.first->SetCapacity(64 * 1024);
    CCallbackParams first(Pattern(kBig, 1), new Base::ByteArray());
    EXPECT_EQ(0, a->SendRPC(u"First", first, 0));
    ASSERT_TRUE(Eventually([&] { return ends.first->GetBytesInFlight() == 64 * 1024; }));
    std::vector<Base::SmartPtr<Base::ByteArray>> inputs;
    for (unsigned i = 0; i < 40; ++i) {
        inputs.push_back(Pattern(i * 13, i + 10));
        CCallbackParams params(inputs.back(), new Base::ByteArray());
        EXPECT_EQ(0, a->SendRPC(u"Small", params, 0));
    }

    Base::SmartPtr<CPacket> frame = peer.ReadFrame();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(SameBytes(*frame->payload, *first.inputBuffer));
    std::uint64_t bytes = frame->GetFrameSize();
    for (unsigned i = 0; i < inputs.size(); ++i) {
        frame = peer.ReadFrame();
        ASSERT_TRUE(frame) << i;
        EXPECT_EQ(PacketType::RpcCall, frame->type);
        EXPECT_TRUE(frame->functionName == u"Small");
        EXPECT_TRUE(SameBytes(*frame->payload, *inputs[i])) << i;
        bytes += frame->GetFrameSize();
    }
    EXPECT_TRUE(Eventually([&] { return a->GetStatistics().PacketsSent == before.PacketsSent + 41; }));
    EXPECT_EQ(before.BytesSent + bytes, a->GetStatistics().BytesSent);
}

TEST_F(BaseChannelTest, CallsWhileNotConnectedAreRefusedAndSendNothing) {
    CCallbackParams params(Pattern(16), new Base::ByteArray());
    EXPECT_EQ(0, a->SendRPC(u"Echo", params, 30000));  // not even started

    RawPeer peer(ends.second);
    ASSERT_EQ(1, a->Start());
    Base::SmartPtr<CPacket> ping = peer.ReadFrame();
    ASSERT_TRUE(ping);
    ASSERT_EQ(ChannelState::DeviceReady, a->State());

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, a->SendRPC(u"Echo", params, 30000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);  // refused, not waited out
    EXPECT_EQ(0, a->SendRPC(u"Echo", params, 0));
    Base::SmartPtr<Base::ByteArray> out;
    EXPECT_EQ(0, a->MakeRemoteCall(u"Echo", Pattern(4), out, 30000));

    // Nothing but keep-alives went out.
    clock->Advance(a->pingIntervalDeviceReady + 1);
    Base::SmartPtr<CPacket> next = peer.ReadFrame();
    ASSERT_TRUE(next);
    EXPECT_EQ(PacketType::Ping, next->type);
    EXPECT_EQ(0u, a->GetStatistics().RpcBytesSent);
}

TEST_F(BaseChannelTest, CallsCarryTheirPayloadsIntactBothWaysWithAndWithoutCompression) {
    ConnectBoth();
    for (int compression : {1, 0}) {
        a->set_CompressionEnabled(compression);
        b->set_CompressionEnabled(compression);
        for (unsigned size : {1u, 855u, 856u, 1024u, (1u << 20) - 1, kBig}) {
            Base::SmartPtr<Base::ByteArray> input = Compressible(size, size);
            Base::SmartPtr<Base::ByteArray> out;
            ASSERT_EQ(1, a->MakeRemoteCall(u"Echo", input, out, 30000)) << size;
            EXPECT_TRUE(SameBytes(*input, *out)) << size;
            Base::SmartPtr<Base::ByteArray> back;
            ASSERT_EQ(1, b->MakeRemoteCall(u"Echo", input, back, 30000)) << size;
            EXPECT_TRUE(SameBytes(*input, *back)) << size;
        }
    }
    // A procedure that fails answers empty, which the caller sees as a failure.
    Base::SmartPtr<Base::ByteArray> out;
    EXPECT_EQ(0, a->MakeRemoteCall(u"Fail", Pattern(8), out, 30000));
    EXPECT_TRUE(out.IsNull());

    const ChannelStatistics sa = a->GetStatistics();
    const ChannelStatistics sb = b->GetStatistics();
    EXPECT_GT(sa.SendBytesBeforeCompression, sa.SendBytesAfterCompression);
    EXPECT_EQ(sa.SendBytesBeforeCompression, sb.ReceiveBytesAfterDecompression);
    EXPECT_EQ(sa.SendBytesAfterCompression, sb.ReceiveBytesBeforeDecompression);
    EXPECT_EQ(sa.RpcBytesSent, sb.RpcBytesReceived);
}

// Random data does not shrink: it travels plain, both ways, and arrives intact.
TEST_F(BaseChannelTest, IncompressiblePayloadsTravelPlainAndIntact) {
    ConnectBoth();
    for (unsigned size : {900u, 64u * 1024, (1u << 20) - 1, kBig}) {
        Base::SmartPtr<Base::ByteArray> input = Pattern(size, size);
        Base::SmartPtr<Base::ByteArray> out;
        ASSERT_EQ(1, a->MakeRemoteCall(u"Echo", input, out, 30000)) << size;
        EXPECT_TRUE(SameBytes(*input, *out)) << size;
    }
    for (const ChannelStatistics& s : {a->GetStatistics(), b->GetStatistics()}) {
        EXPECT_EQ(0u, s.SendBytesBeforeCompression);
        EXPECT_EQ(0u, s.ReceiveBytesBeforeDecompression);
    }
}

// A stream of calls whose data does not shrink goes out plain; once its data shrinks
// again, its calls are compressed again after a bounded number of plain ones.
TEST_F(BaseChannelTest, AStreamCompressesAgainSoonAfterItsDataShrinksAgain) {
    RawPeer peer(ends.second);
    ConnectToRawPeer(peer);
    auto nextCall = [&] {
        Base::SmartPtr<CPacket> frame = peer.ReadFrame();
        while (frame && frame->type != PacketType::RpcCall) frame = peer.ReadFrame();
        return frame;
    };
    for (unsigned i = 0; i < 150; ++i) {
        CCallbackParams params(Pattern(4096, i), new Base::ByteArray());
        EXPECT_EQ(0, a->SendRPC(u"Write", params, 0));
        Base::SmartPtr<CPacket> frame = nextCall();
        ASSERT_TRUE(frame);
        EXPECT_EQ(CompressionType::None, frame->compression);
        EXPECT_TRUE(SameBytes(*frame->payload, *params.inputBuffer));
    }
    unsigned plain = 0;
    for (unsigned i = 0; i < 80; ++i) {
        CCallbackParams params(Compressible(4096, i), new Base::ByteArray());
        EXPECT_EQ(0, a->SendRPC(u"Write", params, 0));
        Base::SmartPtr<CPacket> frame = nextCall();
        ASSERT_TRUE(frame);
        if (frame->compression == CompressionType::None) {
            EXPECT_EQ(i, plain) << "every call after the first compressed one is compressed";
            ++plain;
        }
    }
    EXPECT_LE(plain, CCompressionHistory::MaxSkipped);
}

TEST_F(BaseChannelTest, CallsFromManyThreadsEachGetTheirOwnAnswer) {
    ConnectBoth();
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (unsigned i = 0; i < 25; ++i) {
                Base::SmartPtr<Base::ByteArray> input = Pattern(32 + t * 100 + i, t * 1000 + i);
                Base::SmartPtr<Base::ByteArray> out;
                Base::SmartPtr<TestChannel> caller = (i % 2) ? a : b;
                if (caller->MakeRemoteCall(u"Echo", input, out, 30000) && SameBytes(*input, *out))
                    ++good;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(200, good.load());
}

TEST_F(BaseChannelTest, StartOnceStopWithoutReportAndDestroyClosesTheDevice) {
    EXPECT_EQ(0, a->Stop());  // never started
    ConnectBoth();
    EXPECT_EQ(0, a->Start());
    EXPECT_EQ(1, a->Stop());
    EXPECT_EQ(1, b->Stop());
    EXPECT_EQ(0, a->Stop());
    EXPECT_EQ(0, a->IsConnected());
    EXPECT_EQ(Statuses{Connected}, statusA->Values());
    EXPECT_EQ(Statuses{Connected}, statusB->Values());

    // Stopping leaves the device open; destroying the channel closes it.
    EXPECT_TRUE(ends.first->IsOpen());
    a = nullptr;
    EXPECT_FALSE(ends.first->IsOpen());
}

TEST_F(BaseChannelTest, ArgumentsAreCheckedAsTheInterfaceSays) {
    CCallbackParams params(Pattern(4), new Base::ByteArray());
    EXPECT_THROWS_MESSAGE(a->SendRPC(nullptr, params, 0), u"Argument CallbackName is NULL");
    CCallbackParams tooLong(new Base::ByteArray(MAX_PAYLOAD_SIZE + 1), new Base::ByteArray());
    EXPECT_THROWS_MESSAGE(a->SendRPC(u"Echo", tooLong, 0), u"Input Buffer is too long (> MAX_PAYLOAD_SIZE)");
    EXPECT_THROWS_MESSAGE(a->RegisterRPC(u"", new EchoProcedure()), u"Argument CallbackName is NULL or empty");
    EXPECT_THROWS_MESSAGE(a->RegisterRPC(u"X", nullptr), u"Argument Callback is NULL");
    EXPECT_THROWS_MESSAGE(a->UnregisterRPC(nullptr), u"Argument CallbackName is NULL or empty");
    EXPECT_THROWS_MESSAGE(a->SendResponse(nullptr), u"Argument Request is NULL");
    a->UnregisterRPC(u"NeverRegistered");
    const ChannelStatistics zero{};
    const ChannelStatistics s = a->GetStatistics();
    EXPECT_EQ(0, std::memcmp(&zero, &s, sizeof s));
    EXPECT_TRUE(a->GetChannelName() == u"Unknown Channel");
}

// Call bodies from 64 KiB on are read in two steps. Each frame is still judged as a small
// one is: the broken ones are dropped and the stream goes on at the next frame. A name
// longer than the first step's read takes the one-step path.
TEST_F(BaseChannelTest, LargeCallFramesAreAnsweredOrDroppedAsSmallOnesAre) {
    RawPeer peer(ends.second);
    a->set_CompressionEnabled(0);
    const std::u16string longName(3000, u'L');
    a->RegisterRPC(longName.c_str(), new EchoProcedure());
    ConnectToRawPeer(peer);

    const Base::SmartPtr<Base::ByteArray> data = Pattern(256 * 1024);
    const Base::SmartPtr<Base::ByteArray> lastData = Pattern(100 * 1000, 2);
    Frame badTrailer = CallFrame(u"Echo", 2, data);
    badTrailer.back() ^= 1;
    Frame shortData = CallFrame(u"Echo", 3, data);
    const std::uint32_t oneLess = 256 * 1024 - 1;  // data size: the data's trailer is not where it says
    std::memcpy(&shortData[12 + 2 + 4 + 5], &oneLess, sizeof oneLess);
    Frame longBadTrailer = CallFrame(longName.c_str(), 5, data);
    longBadTrailer.back() ^= 1;
    const Frame frames[] = {CallFrame(u"Echo", 1, data), badTrailer, shortData, CallFrame(longName.c_str(), 4, data),
                            longBadTrailer, CallFrame(u"Echo", 6, lastData)};
    for (const Frame& frame : frames) ASSERT_TRUE(peer.Write(frame.data(), static_cast<DWORD>(frame.size())));

    std::set<unsigned short> answered;
    for (int i = 0; i < 3; ++i) {
        Base::SmartPtr<CPacket> response = peer.ReadFrame();
        ASSERT_TRUE(response);
        ASSERT_EQ(PacketType::RpcResponse, response->type);
        answered.insert(response->callId);
        EXPECT_TRUE(SameBytes(*response->payload, response->callId == 6 ? *lastData : *data)) << response->callId;
    }
    EXPECT_EQ((std::set<unsigned short>{1, 4, 6}), answered);
    EXPECT_EQ(4u, a->GetStatistics().PacketsReceived) << "the pong and the three whole calls";
}
