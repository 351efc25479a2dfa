#include "transportsex/PacketParser.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace Transports;
using TransportsTest::Bytes;

namespace {

// A call named "GetFiles" with call id 2 and the data bytes 0..9.
const Bytes kGetFilesFrame = {
    0x34, 0x12, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00,  // header, length 31
    0x02, 0x00,                                                              // call id
    0x09, 0x00, 0x00, 0x00,                                                  // name size
    'G', 'e', 't', 'F', 'i', 'l', 'e', 's', 0x00,                            // name
    0x0A, 0x00, 0x00, 0x00,                                                  // data size
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9,                                            // data
    0x78, 0x56};                                                             // trailer

const Bytes kPingFrame = {0x34, 0x12, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06,
                          0x00, 0x00, 0x00, 0x45, 0x23, 0x01, 0x00, 0x78, 0x56};

HeaderCheck Check(const Bytes& frame, PacketHeader& header) {
    return CPacketParser::ValidateHeader(frame.data(), std::min<std::size_t>(frame.size(), 12), header);
}

// Validates the header, then parses the rest of the frame as its body.
bool Parse(const Bytes& frame, ParsedBody& body) {
    PacketHeader header;
    if (Check(frame, header) != HeaderCheck::Valid)
        return false;
    return CPacketParser::ParseBody(header, frame.data() + 12, frame.size() - 12, body);
}

Bytes WithHeaderLength(std::uint32_t length) {
    Bytes header(kGetFilesFrame.begin(), kGetFilesFrame.begin() + 12);
    for (int i = 0; i < 4; ++i) header[8 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    return header;
}

} // namespace

// The canonical call frame is the guard for the body rules: every size check must
// leave the smallest well-formed frame acceptable.
TEST(PacketParser, AcceptsTheGetFilesCallFrame) {
    ParsedBody body;
    ASSERT_TRUE(Parse(kGetFilesFrame, body));
    EXPECT_EQ(body.callId, 2);
    EXPECT_EQ(std::string(kGetFilesFrame.begin() + 12 + body.nameOffset,
                          kGetFilesFrame.begin() + 12 + body.nameOffset + body.nameLength),
              "GetFiles");
    EXPECT_EQ(body.dataOffset, 19u);
    EXPECT_EQ(body.dataLength, 10u);
    EXPECT_EQ(kGetFilesFrame[12 + body.dataOffset + 9], 9);

    Bytes response = kGetFilesFrame;
    response[2] = PacketType::RpcResponse;
    PacketHeader header;
    ASSERT_EQ(Check(response, header), HeaderCheck::Valid);
    EXPECT_EQ(header.type, PacketType::RpcResponse);
    ASSERT_TRUE(Parse(response, body));
    EXPECT_EQ(body.dataLength, 10u);
}

TEST(PacketParser, AcceptsEmptyNameAndEmptyData) {
    const Bytes frame = {0x34, 0x12, 0x04, 0x02, 0x01, 0, 0, 0, 13, 0, 0, 0,
                         0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x78, 0x56};
    ParsedBody body;
    ASSERT_TRUE(Parse(frame, body));
    EXPECT_EQ(body.callId, 0xFFFF);
    EXPECT_EQ(body.nameLength, 0u);
    EXPECT_EQ(body.dataLength, 0u);
    PacketHeader header;
    ASSERT_EQ(Check(frame, header), HeaderCheck::Valid);
    EXPECT_EQ(header.compression, 2);
    EXPECT_EQ(header.flags, 1);
}

TEST(PacketParser, AcceptsThePingFrame) {
    ParsedBody body;
    ASSERT_TRUE(Parse(kPingFrame, body));
    EXPECT_EQ(body.tick, 0x00012345u);
}

TEST(PacketParser, HeaderRejectionTable) {
    struct Case {
        const char* what;
        Bytes header;
        HeaderCheck expected;
    };
    auto patched = [](std::size_t at, std::uint8_t value) {
        Bytes h(kGetFilesFrame.begin(), kGetFilesFrame.begin() + 12);
        h[at] = value;
        return h;
    };
    const Case cases[] = {
        {"length 0", WithHeaderLength(0), HeaderCheck::BadSize},
        {"length 1", WithHeaderLength(1), HeaderCheck::Valid},
        {"length 0x6400000", WithHeaderLength(0x6400000), HeaderCheck::Valid},
        {"length 0x6400001", WithHeaderLength(0x6400001), HeaderCheck::BadSize},
        {"length 0xFFFFFFFF", WithHeaderLength(0xFFFFFFFF), HeaderCheck::BadSize},
        {"type 0", patched(2, 0), HeaderCheck::BadType},
        {"type 5", patched(2, 5), HeaderCheck::BadType},
        {"type 0xFF", patched(2, 0xFF), HeaderCheck::BadType},
        {"signature 35 12", patched(0, 0x35), HeaderCheck::BadSignature},
        {"signature 12 34", [] { Bytes h = WithHeaderLength(31); h[0] = 0x12; h[1] = 0x34; return h; }(),
         HeaderCheck::BadSignature},
        {"reserved bytes are not judged", patched(7, 0xEE), HeaderCheck::Valid},
        {"compression byte is not judged", patched(3, 9), HeaderCheck::Valid},
        {"11 bytes", Bytes(kGetFilesFrame.begin(), kGetFilesFrame.begin() + 11), HeaderCheck::Incomplete},
    };
    for (const Case& c : cases) {
        PacketHeader header;
        EXPECT_EQ(CPacketParser::ValidateHeader(c.header.data(), c.header.size(), header), c.expected) << c.what;
    }
    PacketHeader header;
    EXPECT_EQ(CPacketParser::ValidateHeader(nullptr, 12, header), HeaderCheck::Incomplete);
    EXPECT_EQ(std::u16string(CPacketParser::HeaderCheckMessage(HeaderCheck::BadSize)),
              u"CBaseChannel::ValidateHeader - Invalid header size");
    EXPECT_EQ(std::u16string(CPacketParser::HeaderCheckMessage(HeaderCheck::Incomplete)),
              u"CBaseChannel::ValidateHeader - Other error");
}

TEST(PacketParser, BodyRejectionTable) {
    struct Case {
        const char* what;
        Bytes frame;
    };
    auto edit = [](Bytes frame, std::size_t at, std::uint8_t value) {
        frame[at] = value;
        return frame;
    };
    // The header's length follows the frame, so only the body rules decide.
    auto resized = [](Bytes frame) {
        const auto length = static_cast<std::uint32_t>(frame.size() - 12);
        for (int i = 0; i < 4; ++i) frame[8 + i] = static_cast<std::uint8_t>(length >> (8 * i));
        return frame;
    };
    Bytes longPing = kPingFrame;
    longPing.insert(longPing.begin() + 16, 0x00);
    Bytes trailerTwice = kPingFrame;
    trailerTwice.insert(trailerTwice.end(), {0x78, 0x56});
    Bytes truncated(kGetFilesFrame.begin(), kGetFilesFrame.end() - 3);
    truncated.push_back(0x78);
    truncated.push_back(0x56);

    const Case cases[] = {
        {"bad trailer on a call", edit(kGetFilesFrame, 42, 0x57)},
        {"bad trailer on a ping", edit(kPingFrame, 16, 0x79)},
        {"ping body longer than the tick", resized(longPing)},
        {"ping with a second trailer", resized(trailerTwice)},
        {"name with no NUL", edit(kGetFilesFrame, 26, 's')},
        {"name size 0", edit(kGetFilesFrame, 14, 0)},
        {"name size past the body", edit(kGetFilesFrame, 14, 0x20)},
        {"name size 0xFFFFFFFF", [&] { Bytes f = kGetFilesFrame; f[14] = f[15] = f[16] = f[17] = 0xFF; return f; }()},
        {"data size one byte more", edit(kGetFilesFrame, 27, 11)},
        {"data size one past the trailer", edit(kGetFilesFrame, 27, 13)},
        {"data size 0xFFFFFFFF", [&] { Bytes f = kGetFilesFrame; f[27] = f[28] = f[29] = f[30] = 0xFF; return f; }()},
        {"data size one byte less", edit(kGetFilesFrame, 27, 9)},
        {"body shorter than the data", resized(truncated)},
        {"body of only a call id", resized({0x34, 0x12, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0x78, 0x56})},
    };
    for (const Case& c : cases) {
        ParsedBody body;
        EXPECT_FALSE(Parse(c.frame, body)) << c.what;
    }
}

TEST(PacketParser, BodyMustMatchTheHeaderLength) {
    PacketHeader header;
    ASSERT_EQ(Check(kGetFilesFrame, header), HeaderCheck::Valid);
    ParsedBody body;
    EXPECT_FALSE(CPacketParser::ParseBody(header, kGetFilesFrame.data() + 12, 30, body));
    EXPECT_FALSE(CPacketParser::ParseBody(header, nullptr, 31, body));
    PacketHeader tiny{PacketType::Ping, 0, 0, 1};
    const std::uint8_t one = 0x78;
    EXPECT_FALSE(CPacketParser::ParseBody(tiny, &one, 1, body));
}
