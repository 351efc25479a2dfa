/*
 * Drives CCompressionHistory with a fixed stream of packets and checks when it advises trying
 * compression. The caller's protocol is to ask ShouldTry for a payload and, after an attempt, to
 * pass the outcome to Record. Attempts plays this with constant failure and returns the decisions
 * as a string of marks.
 */
#include "transportsex/CompressionHistory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Transports;

namespace {

CPacket Call(const char16_t* name, std::uint8_t type = PacketType::RpcCall) {
    CPacket p;
    p.InitRpcCallPacket(2, name, new Base::ByteArray(1000));
    // Set after the packet is initialised, so a response can carry the same name and payload as a
    // call.
    p.type = type;
    return p;
}

// Which of `count` payloads of the stream are attempted when every attempt fails.
std::string Attempts(CCompressionHistory& history, const CPacket& packet, int count) {
    std::string marks;
    for (int i = 0; i < count; ++i) {
        const bool tried = history.ShouldTry(packet);
        marks += tried ? 'x' : '.';
        // Skipped payloads have no outcome to record; ShouldTry alone counts them down.
        if (tried)
            history.Record(packet, false);
    }
    return marks;
}

} // namespace

TEST(CompressionHistory, AStreamThatNeverShrinksIsTriedLessAndLessOften) {
    CCompressionHistory history;
    const std::string marks = Attempts(history, Call(u"WriteFile_"), 400);
    // Gaps of 1, 2, 4, ... plain payloads between attempts, never more than MaxSkipped.
    std::vector<std::size_t> gaps;
    for (std::size_t at = marks.find('x'), next; (next = marks.find('x', at + 1)) != std::string::npos; at = next)
        gaps.push_back(next - at - 1);
    // These gaps put the attempts at payloads 0, 2, 5, 10, 19, 36, 69, 134, 199, 264, 329 and 394,
    // so 12 of 400.
    const std::vector<std::size_t> expected = {1, 2, 4, 8, 16, 32, 64, 64, 64, 64, 64};
    EXPECT_EQ(marks.find('x'), 0u);
    EXPECT_EQ(gaps, expected);
}

TEST(CompressionHistory, OneShrinkingPayloadBringsEveryPayloadBack) {
    CCompressionHistory history;
    const CPacket write = Call(u"WriteFile_");
    // Payload 199 is the last of these and is attempted, so a full gap of 64 lies ahead.
    Attempts(history, write, 200);
    int plainBeforeAttempt = 0;
    while (!history.ShouldTry(write))
        ++plainBeforeAttempt;
    EXPECT_LE(plainBeforeAttempt, static_cast<int>(CCompressionHistory::MaxSkipped));
    history.Record(write, true);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(history.ShouldTry(write));
}

TEST(CompressionHistory, StreamsAreKeptApartByNameAndKind) {
    CCompressionHistory history;
    const CPacket write = Call(u"WriteFile_");
    // Attempts fall on payloads 0, 2 and 5, and the next is due at 10, so payload 9 below is
    // skipped.
    Attempts(history, write, 9);
    EXPECT_FALSE(history.ShouldTry(write));
    EXPECT_TRUE(history.ShouldTry(Call(u"GetFiles")));
    EXPECT_TRUE(history.ShouldTry(Call(u"WriteFile_", PacketType::RpcResponse)));
}
