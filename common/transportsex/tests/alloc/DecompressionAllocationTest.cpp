// Expansion must judge the sizes a peer states before it allocates for them. Runs in
// its own binary because the probe replaces operator new.
#include "transportsex/PacketCompressor.h"
#include "transportsex/WireBytes.h"

#include "AllocationProbe.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Transports;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kSmall = 0x100000;  // nothing in these tests needs more

// A received zstd packet with the given payload.
Base::SmartPtr<CPacket> Received(const Bytes& payload, std::uint8_t flags) {
    Base::SmartPtr<CPacket> p = new CPacket();
    p->InitRpcCallPacket(1, u"P", new Base::ByteArray(payload.data(), static_cast<unsigned>(payload.size())));
    p->compression = CompressionType::Zstd;
    p->flags = flags;
    return p;
}

// A block that claims `claim` bytes, followed by a few bytes of garbage.
Bytes Block(std::uint32_t claim) {
    Bytes b(12, 0x5A);
    Wire::PutU32(b.data(), claim);
    return b;
}

Bytes Multi(int count, std::uint32_t claim) {
    Bytes p;
    const Bytes block = Block(claim);
    for (int i = 0; i < count; ++i) {
        p.resize(p.size() + 4);
        Wire::PutU32(p.data() + p.size() - 4, static_cast<std::uint32_t>(block.size()));
        p.insert(p.end(), block.begin(), block.end());
    }
    return p;
}

} // namespace

TEST(DecompressionAllocation, OverLimitClaimsAreRefusedBeforeAllocating) {
    CPacketCompressor compressor(4);
    ASSERT_EQ(compressor.StartPool(), 1);
    struct Case {
        const char* what;
        Bytes payload;
        std::uint8_t flags;
    };
    const Case cases[] = {
        {"single claim above the limit", Block(MAX_FRAME_LENGTH + 1), 0},
        {"single claim 0xFFFFFFFF", Block(0xFFFFFFFF), 0},
        {"chunk claim above the limit", Multi(1, MAX_FRAME_LENGTH + 1), CPacket::MultiBufferFlag},
        {"claims adding up past the limit", Multi(3, MAX_FRAME_LENGTH / 2), CPacket::MultiBufferFlag},
        {"129 blocks", Multi(129, 0x10000), CPacket::MultiBufferFlag},
    };
    for (const Case& c : cases) {
        auto packet = Received(c.payload, c.flags);
        AllocationProbe probe(kSmall);
        EXPECT_EQ(compressor.Decompress(packet), 0) << c.what;
        EXPECT_LE(probe.Largest(), kSmall) << c.what;
    }
}

TEST(DecompressionAllocation, ClaimAtTheLimitIsTriedAndFailsCleanly) {
    CPacketCompressor compressor(4);
    auto packet = Received(Block(MAX_FRAME_LENGTH), 0);
    AllocationProbe probe(MAX_FRAME_LENGTH + std::size_t{64});
    EXPECT_EQ(compressor.Decompress(packet), 0);
    EXPECT_EQ(probe.Largest(), MAX_FRAME_LENGTH);
    EXPECT_EQ(packet->payload->get_Length(), 12u);
}

// Running out of memory fails the packet, not the thread that expands it.
TEST(DecompressionAllocation, OutOfMemoryFailsOnlyThePacket) {
    CPacketCompressor compressor(4);
    auto packet = Received(Block(0x200000), 0);
    AllocationProbe probe(kSmall);
    EXPECT_EQ(compressor.Decompress(packet), 0);
    EXPECT_EQ(packet->compression, CompressionType::Zstd);
}
