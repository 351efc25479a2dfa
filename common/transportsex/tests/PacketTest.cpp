/*
 * Pins the byte layout of CPacket frames and the rules around building them. Frame serializes a
 * packet into a buffer of exactly GetFrameSize bytes, and Reparse sends such bytes back through
 * the header check and the parser, so the tests compare both raw bytes and parsed fields. Other
 * tests cover argument checks, buffers that are too small, names and the choice of packets worth
 * compressing.
 */
#include "transportsex/Packet.h"
#include "transportsex/PacketParser.h"

#include "base/Exception.h"

#include "ExpectThrow.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace Transports;
using TransportsTest::Bytes;

namespace {

Bytes Frame(const CPacket& packet) {
    // The 0xCC fill makes a byte that Serialize leaves unwritten show up when the frame is
    // compared.
    Bytes out(packet.GetFrameSize(), 0xCC);
    EXPECT_EQ(packet.Serialize(out.data(), static_cast<unsigned>(out.size())), 1);
    return out;
}

Base::SmartPtr<Base::ByteArray> Data(const Bytes& bytes) {
    return new Base::ByteArray(bytes.data(), static_cast<unsigned>(bytes.size()));
}

Base::SmartPtr<CPacket> Reparse(const Bytes& frame) {
    PacketHeader header;
    if (CPacketParser::ValidateHeader(frame.data(), 12, header) != HeaderCheck::Valid)
        return nullptr;
    // The header is the first 12 bytes; the parser gets the rest, including the two closing bytes,
    // which the header's length counts too.
    return CPacketParser::ParsePacket(header, frame.data() + 12, frame.size() - 12);
}

const Bytes kTenBytes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

} // namespace

TEST(Packet, PingAtAFixedTick) {
    CPacket ping;
    ping.type = PacketType::Ping;
    ping.tick = 0x00012345;
    // 12 header bytes, 4 for the tick and 2 closing bytes make 18. The length at offset 8 counts
    // only what follows the header, so it is 6. Numbers are little-endian: tick 0x00012345 is
    // written 45 23 01 00.
    EXPECT_EQ(ping.GetFrameSize(), 18u);
    const Bytes expected = {0x34, 0x12, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06,
                            0x00, 0x00, 0x00, 0x45, 0x23, 0x01, 0x00, 0x78, 0x56};
    EXPECT_EQ(Frame(ping), expected);

    ping.type = PacketType::Pong;
    Bytes pong = expected;
    pong[2] = 0x02;
    EXPECT_EQ(Frame(ping), pong);
    auto back = Reparse(pong);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->type, PacketType::Pong);
    EXPECT_EQ(back->tick, 0x00012345u);
}

TEST(Packet, CallAndResponseFrames) {
    CPacket call;
    call.InitRpcCallPacket(2, u"GetFiles", Data(kTenBytes));
    // After the 12-byte header come the call id (2), the name length (4), the name with its ending
    // zero (9), the data length (4), the data (10) and the closing bytes (2): 31, or 0x1F, in the
    // body and 43 in all.
    EXPECT_EQ(call.GetFrameSize(), 43u);
    const Bytes expected = {0x34, 0x12, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00,
                            0x02, 0x00, 0x09, 0x00, 0x00, 0x00, 'G',  'e',  't',  'F',  'i',  'l',
                            'e',  's',  0x00, 0x0A, 0x00, 0x00, 0x00, 0,    1,    2,    3,    4,
                            5,    6,    7,    8,    9,    0x78, 0x56};
    EXPECT_EQ(Frame(call), expected);

    CPacket response;
    response.InitRpcResponsePacket(2, u"GetFiles", Data(kTenBytes));
    response.compression = CompressionType::Zstd;
    response.flags = CPacket::MultiBufferFlag;
    Bytes expectedResponse = expected;
    // A response differs from the call only in the header: type at offset 2, compression at 3,
    // flags at 4. Setting the compression field does not compress anything here; the ten data
    // bytes are written and parsed back as they are.
    expectedResponse[2] = 0x04;
    expectedResponse[3] = 0x03;
    expectedResponse[4] = 0x01;
    EXPECT_EQ(Frame(response), expectedResponse);

    auto back = Reparse(expectedResponse);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->type, PacketType::RpcResponse);
    EXPECT_EQ(back->callId, 2);
    EXPECT_EQ(back->compression, CompressionType::Zstd);
    EXPECT_EQ(back->flags, CPacket::MultiBufferFlag);
    EXPECT_TRUE(back->functionName == u"GetFiles");
    ASSERT_EQ(back->payload->get_Length(), 10u);
    EXPECT_EQ(Bytes(back->payload->get_Data(), back->payload->get_Data() + 10), kTenBytes);
}

TEST(Packet, InitKeepsTheCallersArrayAndChecksArguments) {
    auto input = Data(kTenBytes);
    CPacket call;
    call.InitRpcCallPacket(7, u"X", input);
    // The packet shares the caller's array, so a later change to that array would show in the
    // packet too.
    EXPECT_EQ(call.payload.get(), input.get());

    CPacket p;
    // A null name is refused, whereas an empty one is valid and survives the round trip.
    EXPECT_THROWS_MESSAGE(p.InitRpcCallPacket(1, nullptr, input), u"Argument FunctionName is NULL");
    EXPECT_THROWS_MESSAGE(p.InitRpcCallPacket(1, u"X", nullptr), u"Argument InputParameters is NULL");
    EXPECT_THROWS_MESSAGE(p.InitRpcResponsePacket(1, u"X", nullptr), u"Argument OutputParameters is NULL");
}

TEST(Packet, NewPacketAndOtherTypes) {
    CPacket p;
    EXPECT_EQ(p.type, 0);
    EXPECT_TRUE(p.payload);
    EXPECT_EQ(p.payload->get_Length(), 0u);
    // With type 0 the body is just the two closing bytes: no tick, call id or name is written, and
    // the length field is 2.
    EXPECT_EQ(p.GetFrameSize(), 14u);
    const Bytes expected = {0x34, 0x12, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0x78, 0x56};
    EXPECT_EQ(Frame(p), expected);
}

TEST(Packet, SerializeRefusesASmallBuffer) {
    CPacket call;
    call.InitRpcCallPacket(2, u"GetFiles", Data(kTenBytes));
    // One byte short of the 43 this frame needs. Serialize must check the size before writing,
    // since the buffer has to come back untouched.
    Bytes buffer(42, 0xCC);
    EXPECT_EQ(call.Serialize(buffer.data(), 42), 0);
    EXPECT_EQ(buffer, Bytes(42, 0xCC));
    EXPECT_EQ(call.Serialize(nullptr, 100), 0);
}

TEST(Packet, EmptyNameAndNonAsciiNameRoundTrip) {
    CPacket call;
    call.InitRpcCallPacket(0xFFFF, u"", Data({}));
    auto back = Reparse(Frame(call));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->callId, 0xFFFF);
    EXPECT_TRUE(back->functionName == u"");
    EXPECT_EQ(back->payload->get_Length(), 0u);

    call.InitRpcCallPacket(1, u"A\u00e9\u4e2d", Data({1}));
    back = Reparse(Frame(call));
    ASSERT_TRUE(back);
    // The name travels as one byte per character: U+00E9 survives, while U+4E2D does not fit and
    // comes back as a question mark.
    EXPECT_TRUE(back->functionName == u"A\u00e9?");
}

TEST(Packet, CompressibleFromEightHundredFiftySixDataBytes) {
    struct Case {
        std::uint8_t type;
        const char16_t* name;
        unsigned size;
        int expected;
    };
    // The limit lies between 855 and 856 data bytes. The exempt name is matched with its exact
    // case, and a ping stays out whatever its size.
    const Case cases[] = {
        {PacketType::RpcCall, u"GetFiles", 855, 0},
        {PacketType::RpcCall, u"GetFiles", 856, 1},
        {PacketType::RpcResponse, u"GetFiles", 856, 1},
        {PacketType::RpcCall, u"UI_VersionCheck", 1000000, 0},
        {PacketType::RpcCall, u"UI_versioncheck", 1000000, 1},
        {PacketType::Ping, u"", 100000, 0},
    };
    for (const Case& c : cases) {
        CPacket p;
        p.InitRpcCallPacket(1, c.name, new Base::ByteArray(c.size));
        // Set after the init call, which makes the packet an RPC call; this way the ping case
        // still carries a large payload.
        p.type = c.type;
        EXPECT_EQ(p.IsCompressible(), c.expected) << c.size;
    }
}
