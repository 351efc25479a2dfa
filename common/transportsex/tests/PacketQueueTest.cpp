/*
 * Checks the order in which CPacketQueue hands out mixed packets, and how its ping count, response
 * byte count and event follow what is waiting. Make gives each packet a call id that serves only
 * as a label, so the order can be read back from the ids.
 */
#include "transportsex/PacketQueue.h"

#include "ExpectThrow.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace Transports;

namespace {

Base::SmartPtr<CPacket> Make(std::uint8_t type, unsigned short id) {
    Base::SmartPtr<CPacket> p = new CPacket();
    p->type = type;
    p->callId = id;
    return p;
}

} // namespace

TEST(PacketQueue, PongsThenPingsThenTheRestInArrivalOrder) {
    CPacketQueue queue;
    ASSERT_TRUE(queue.queueEvent);
    EXPECT_FALSE(queue.queueEvent->IsSignalled());
    queue.QueuePacket(Make(PacketType::RpcCall, 1));
    queue.QueuePacket(Make(PacketType::Ping, 10));
    queue.QueuePacket(Make(PacketType::RpcResponse, 2));
    queue.QueuePacket(Make(PacketType::Pong, 20));
    queue.QueuePacket(Make(PacketType::Ping, 11));
    queue.QueuePacket(Make(PacketType::RpcCall, 3));
    EXPECT_TRUE(queue.queueEvent->IsSignalled());
    // The count covers the two pings, 10 and 11, and leaves out the pong that waits with them.
    EXPECT_EQ(queue.GetPingCount(), 2);

    const unsigned short expected[] = {20, 10, 11, 1, 2, 3};
    for (unsigned short id : expected) {
        auto p = queue.DequeuePacket();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->callId, id);
    }
    // An empty queue gives a null pointer at once, neither blocking nor throwing.
    EXPECT_FALSE(queue.DequeuePacket());
    EXPECT_EQ(queue.GetPingCount(), 0);
    EXPECT_THROWS_MESSAGE(queue.QueuePacket(nullptr), u"Argument Packet is NULL");
}

TEST(PacketQueue, OnlyTheNewestPongWaitsAndAnswersAreCountedUntilSentOrCleared) {
    CPacketQueue queue;
    // Each pong replaces the one still waiting. After 1000 of them the first dequeue gives id 1000
    // and the second already gives the ping.
    for (unsigned short tick = 1; tick <= 1000; ++tick) queue.QueuePacket(Make(PacketType::Pong, tick));
    Base::SmartPtr<CPacket> answer = Make(PacketType::RpcResponse, 7);
    answer->payload = new Base::ByteArray(300);
    queue.QueuePacket(answer);
    queue.QueuePacket(Make(PacketType::Ping, 8));
    EXPECT_EQ(300u, queue.GetResponseBytes());

    EXPECT_EQ(1000, queue.DequeuePacket()->callId);
    EXPECT_EQ(8, queue.DequeuePacket()->callId);  // keep-alives before calls and answers
    EXPECT_EQ(7, queue.DequeuePacket()->callId);
    EXPECT_EQ(0u, queue.GetResponseBytes());

    // The same 300-byte answer goes in again, so ClearCalls has bytes to take off the count.
    queue.QueuePacket(answer);
    queue.QueuePacket(Make(PacketType::Ping, 9));
    queue.ClearCalls();
    EXPECT_EQ(0u, queue.GetResponseBytes());
    EXPECT_EQ(9, queue.DequeuePacket()->callId);  // a keep-alive belongs to no session
    EXPECT_FALSE(queue.DequeuePacket());
}
