/*
 * Checks CPacketParser against byte-exact frames: a 12-byte header, a body of the length the
 * header states, and a two-byte trailer counted in that length. The tests go from ValidateHeader
 * to ParseBody, then to the two-part path, where ParseRpcPrefix locates the data and ParsePacket
 * joins the prefix with a separately held rest. Most cases are one-byte edits of two valid frames,
 * so changing those frames shifts the offsets used throughout. The last test runs WholeFrames over
 * several frames laid end to end.
 */
#include "transportsex/PacketParser.h"

#include "transportsex/Packet.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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

// The length of 6 covers the 4-byte tick and the trailer but not the header, so the whole frame is
// 18 bytes. The tick is little-endian: 45 23 01 00 is 0x00012345.
const Bytes kPingFrame = {0x34, 0x12, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06,
                          0x00, 0x00, 0x00, 0x45, 0x23, 0x01, 0x00, 0x78, 0x56};

// Passes at most the 12 header bytes, and fewer if the frame is shorter, so a cut header is
// reported as Incomplete and not read past its end.
HeaderCheck Check(const Bytes& frame, PacketHeader& header) {
    return CPacketParser::ValidateHeader(frame.data(), std::min<std::size_t>(frame.size(), 12), header);
}

// Validates the header, then parses the rest of the frame as its body.
bool Parse(const Bytes& frame, ParsedBody& body) {
    PacketHeader header;
    // This must come first: a frame under 12 bytes fails here, so the pointer and size arithmetic
    // below cannot go out of range.
    if (Check(frame, header) != HeaderCheck::Valid)
        return false;
    return CPacketParser::ParseBody(header, frame.data() + 12, frame.size() - 12, body);
}

// Writes the length little-endian at bytes 8 to 11 and leaves the rest of the call header valid.
// For 0x6400001 the bytes are 01 00 40 06.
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
    // Offsets in ParsedBody count from the start of the body, hence the added 12. The name length
    // leaves out the terminating NUL: the frame states 9, the parser reports 8.
    EXPECT_EQ(std::string(kGetFilesFrame.begin() + 12 + body.nameOffset,
                          kGetFilesFrame.begin() + 12 + body.nameOffset + body.nameLength),
              "GetFiles");
    // 2 bytes of call id, 4 of name size, 9 of name and 4 of data size put the data at 19.
    EXPECT_EQ(body.dataOffset, 19u);
    EXPECT_EQ(body.dataLength, 10u);
    EXPECT_EQ(kGetFilesFrame[12 + body.dataOffset + 9], 9);

    Bytes response = kGetFilesFrame;
    // A response has the same body layout as a call, so changing the type byte is enough to make
    // one.
    response[2] = PacketType::RpcResponse;
    PacketHeader header;
    ASSERT_EQ(Check(response, header), HeaderCheck::Valid);
    EXPECT_EQ(header.type, PacketType::RpcResponse);
    ASSERT_TRUE(Parse(response, body));
    EXPECT_EQ(body.dataLength, 10u);
}

TEST(PacketParser, AcceptsEmptyNameAndEmptyData) {
    // This is the shortest body of this layout: 2 + 4 + 1 + 4 + 0 + 2 = 13. An empty name still
    // has size 1 because its NUL is counted. The compression and flag bytes are set although there
    // is no data, and the parser just passes them on.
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
    // The header check takes any length from 1 to 0x6400000, even one no body could satisfy;
    // length 1 passes here and is left to the body rules. Type 4 is accepted in the test above, so
    // 5 is the first value past the range.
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
    // A null pointer counts as missing bytes even when the size claims a full header.
    EXPECT_EQ(CPacketParser::ValidateHeader(nullptr, 12, header), HeaderCheck::Incomplete);
    EXPECT_EQ(std::u16string(CPacketParser::HeaderCheckMessage(HeaderCheck::BadSize)),
              u"CBaseChannel::ValidateHeader - Invalid header size");
    EXPECT_EQ(std::u16string(CPacketParser::HeaderCheckMessage(HeaderCheck::Incomplete)),
              u"CBaseChannel::ValidateHeader - Other error");
}

namespace {

// Frames whose headers pass and whose bodies must be refused.
struct RejectedBody {
    const char* what;
    Bytes frame;
};

// Shared by the one-piece table and the two-part comparison, so a frame added here is checked on
// both paths. The two-part test also counts how many of these frames get as far as a located data
// field, and that number may change with a new entry.
std::vector<RejectedBody> RejectedBodies() {
    auto edit = [](Bytes frame, std::size_t at, std::uint8_t value) {
        frame[at] = value;
        return frame;
    };
    // The header's length follows the frame, so only the body rules decide.
    auto resized = [](Bytes frame) {
        // The body length is the frame size less the 12 header bytes. Without this update an
        // inserted or removed byte would be refused for the length mismatch, and the intended body
        // rule would go untested.
        const auto length = static_cast<std::uint32_t>(frame.size() - 12);
        for (int i = 0; i < 4; ++i) frame[8 + i] = static_cast<std::uint8_t>(length >> (8 * i));
        return frame;
    };
    Bytes longPing = kPingFrame;
    // Index 16 is where the trailer starts, so the extra byte lands between tick and trailer and
    // the body still ends in a valid trailer.
    longPing.insert(longPing.begin() + 16, 0x00);
    Bytes trailerTwice = kPingFrame;
    trailerTwice.insert(trailerTwice.end(), {0x78, 0x56});
    // Drops the last data byte and the trailer, then puts the trailer back: 9 data bytes remain
    // where the size field still says 10.
    Bytes truncated(kGetFilesFrame.begin(), kGetFilesFrame.end() - 3);
    truncated.push_back(0x78);
    truncated.push_back(0x56);

    // In the call frame, index 14 starts the name size, 26 is the name's NUL, 27 starts the data
    // size and 42 is the last trailer byte. A data size of 11 needs 19 + 11 + 2 = 32 bytes of a
    // 31-byte body. A size of 9 fits, but the trailer is then looked for one byte early and 09 78
    // is found. The 0xFFFFFFFF sizes would wrap if added to an offset in 32 bits.
    return {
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
}

} // namespace

TEST(PacketParser, BodyRejectionTable) {
    for (const RejectedBody& c : RejectedBodies()) {
        ParsedBody body;
        EXPECT_FALSE(Parse(c.frame, body)) << c.what;
    }
}

TEST(PacketParser, BodyMustMatchTheHeaderLength) {
    PacketHeader header;
    ASSERT_EQ(Check(kGetFilesFrame, header), HeaderCheck::Valid);
    ParsedBody body;
    // The size passed in must equal the header's 31 exactly; 30 is refused before the content
    // matters.
    EXPECT_FALSE(CPacketParser::ParseBody(header, kGetFilesFrame.data() + 12, 30, body));
    EXPECT_FALSE(CPacketParser::ParseBody(header, nullptr, 31, body));
    // Length 1 is legal for a header, but a ping body needs 6 bytes. The buffer really holds one
    // byte, so the size must be checked before the tick or trailer is read.
    PacketHeader tiny{PacketType::Ping, 0, 0, 1};
    const std::uint8_t one = 0x78;
    EXPECT_FALSE(CPacketParser::ParseBody(tiny, &one, 1, body));
}

// Large bodies are read in two parts: the body up to the data, then the rest in an
// array of its own. That must judge every frame as the one-piece parse does: for each
// frame and every point where the first part may end, the prefix either falls short or
// locates the data, and the packet made of the two parts is the one-piece packet. Every
// part lies in a block of its exact size, so a read past one shows under ASan.
TEST(PacketParser, TwoPartBodiesAreJudgedAsWholeOnes) {
    struct Frame {
        std::string what;
        Bytes frame;
    };
    Bytes response = kGetFilesFrame;
    response[2] = PacketType::RpcResponse;
    // Seven data bytes and their trailer, a spare byte, the body's trailer: the one-piece
    // parse takes it.
    Bytes spareByte = kGetFilesFrame;
    // Body layout after the edits: 7 data bytes, a trailer directly after them, one spare byte,
    // then the closing trailer. The trailer has to be right both after the data and at the end of
    // the body.
    spareByte[27] = 7;
    spareByte[38] = 0x78;
    spareByte[39] = 0x56;
    spareByte[40] = 0xEE;
    std::vector<Frame> frames = {{"GetFiles call", kGetFilesFrame}, {"response", response}, {"spare byte", spareByte}};
    for (const RejectedBody& c : RejectedBodies()) frames.push_back({c.what, c.frame});

    int accepted = 0;
    int locatedButRefused = 0;  // the trailer checks of the two-part parse decide
    for (const Frame& f : frames) {
        PacketHeader header;
        ASSERT_EQ(Check(f.frame, header), HeaderCheck::Valid) << f.what;
        const Bytes body(f.frame.begin() + 12, f.frame.end());
        // The one-piece result is the reference that each split of the same frame is compared
        // with.
        const Base::SmartPtr<CPacket> whole = CPacketParser::ParsePacket(header, body.data(), body.size());
        accepted += whole ? 1 : 0;
        bool located = false;
        // Tries each possible first read. For the GetFiles call, parts of 1 to 18 bytes fall short
        // and parts of 19 to 31 locate the data.
        for (std::size_t k = 1; k <= body.size(); ++k) {
            const std::unique_ptr<std::uint8_t[]> prefix(new std::uint8_t[k]);
            std::copy(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(k), prefix.get());
            ParsedBody fields;
            if (!CPacketParser::ParseRpcPrefix(header, prefix.get(), k, fields))
                continue;
            located = true;
            ASSERT_LE(fields.dataOffset, k) << f.what;
            // The rest starts at the located data, not at k. A first part may already reach into
            // the data, so ParsePacket is given only the first dataOffset bytes of the prefix and
            // no byte is counted twice.
            Base::SmartPtr<Base::ByteArray> rest = new Base::ByteArray(
                body.data() + fields.dataOffset, static_cast<unsigned>(body.size() - fields.dataOffset));
            const Base::SmartPtr<CPacket> split =
                CPacketParser::ParsePacket(header, prefix.get(), fields.dataOffset, rest);
            // Both paths must agree on refusal as well as acceptance; the field comparison below
            // only makes sense when both packets exist.
            ASSERT_EQ(whole.IsNull(), split.IsNull()) << f.what << ", first part " << k;
            if (!whole)
                continue;
            EXPECT_EQ(split->type, whole->type);
            EXPECT_EQ(split->callId, whole->callId);
            EXPECT_TRUE(split->functionName == whole->functionName) << f.what;
            EXPECT_EQ(Bytes(split->payload->get_Data(), split->payload->get_Data() + split->payload->get_Length()),
                      Bytes(whole->payload->get_Data(), whole->payload->get_Data() + whole->payload->get_Length()))
                << f.what;
            // The same array must be cut down in place: for the GetFiles call it arrives with 12
            // bytes, data and trailer, and the payload compared above has 10.
            EXPECT_EQ(split->payload.get(), rest.get()) << "the rest becomes the payload, not a copy of it";
        }
        // Guards against an empty check: if no prefix located the data of a good frame, the inner
        // loop would have compared nothing.
        if (whole)
            EXPECT_TRUE(located) << f.what;
        else if (located)
            ++locatedButRefused;
    }
    // The call, the response and the spare-byte frame.
    EXPECT_EQ(accepted, 3);
    // These are the call with a bad closing trailer and the one whose data size is one byte less.
    // Their sizes fit the body, so the prefix passes and only the trailer bytes can refuse them.
    EXPECT_EQ(locatedButRefused, 2);
}

// The two parts must fit each other and the header exactly.
TEST(PacketParser, TwoPartBodiesThatDoNotFitAreRefused) {
    PacketHeader header;
    ASSERT_EQ(Check(kGetFilesFrame, header), HeaderCheck::Valid);
    const std::uint8_t* body = kGetFilesFrame.data() + 12;
    ParsedBody fields;
    // 19 bytes is the shortest prefix that works: it ends right after the data size field, and no
    // data byte has to be present.
    ASSERT_TRUE(CPacketParser::ParseRpcPrefix(header, body, 19, fields));
    EXPECT_EQ(fields.dataOffset, 19u);
    EXPECT_FALSE(CPacketParser::ParseRpcPrefix(header, body, 18, fields)) << "the data size has not all arrived";
    EXPECT_FALSE(CPacketParser::ParseRpcPrefix(header, body, 32, fields)) << "more than the body";
    EXPECT_FALSE(CPacketParser::ParseRpcPrefix(header, nullptr, 19, fields));
    PacketHeader ping;
    ASSERT_EQ(Check(kPingFrame, ping), HeaderCheck::Valid);
    // A ping has no name or data to locate, so even its complete body is refused as a prefix.
    EXPECT_FALSE(CPacketParser::ParseRpcPrefix(ping, kPingFrame.data() + 12, 6, fields));

    // Copies a slice of the body into an array of its own, addressed by body offset, so each split
    // below can be checked by adding the two parts against 31.
    auto rest = [&](std::size_t from, std::size_t count) {
        return Base::SmartPtr<Base::ByteArray>(new Base::ByteArray(body + from, static_cast<unsigned>(count)));
    };
    EXPECT_TRUE(CPacketParser::ParsePacket(header, body, 19, rest(19, 12)));
    EXPECT_FALSE(CPacketParser::ParsePacket(header, body, 19, rest(19, 11))) << "rest one byte short";
    EXPECT_FALSE(CPacketParser::ParsePacket(header, body, 19, nullptr));
    // 20 + 11 is still 31, as is 18 + 13 below, so the total is right and only the position of the
    // split can cause the refusal.
    EXPECT_FALSE(CPacketParser::ParsePacket(header, body, 20, rest(20, 11))) << "split after the data's start";
    EXPECT_FALSE(CPacketParser::ParsePacket(header, body, 18, rest(18, 13))) << "split before the data's start";
    // The parts still add up to 31 while the header now says 32.
    PacketHeader longer = header;
    longer.length += 1;
    EXPECT_FALSE(CPacketParser::ParsePacket(longer, body, 19, rest(19, 12))) << "rest shorter than the header says";
}

// A stream is judged frame by frame from its start: the run of whole, valid frames ends
// where a frame has not fully arrived or is no frame, whatever follows.
TEST(PacketParser, WholeFramesEndAtTheFirstFrameThatIsNotWhole) {
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // Only the last trailer byte is wrong, so the header passes and the frame has its full length.
    const Bytes badTrailer = [] {
        Bytes frame = kPingFrame;
        frame.back() = 0;
        return frame;
    }();
    struct Case {
        const char* what;
        Bytes stream;
        std::size_t whole;
    };
    // The result is a byte count, not a frame count: two pings and the call give 18 + 18 + 43 =
    // 79. The 20 bytes of 0xAB are enough for a header, so they are refused for their content and
    // not for being short. After a bad first frame the scan does not look for a later start, so
    // the valid ping behind it adds nothing.
    const Case cases[] = {
        {"nothing", {}, 0},
        {"one byte", {0x34}, 0},
        {"a ping but its last byte", Bytes(kPingFrame.begin(), kPingFrame.end() - 1), 0},
        {"a ping", kPingFrame, 18},
        {"two pings and a call", join({kPingFrame, kPingFrame, kGetFilesFrame}), 36 + 43},
        {"a ping and the header of a call",
         join({kPingFrame, Bytes(kGetFilesFrame.begin(), kGetFilesFrame.begin() + 12)}), 18},
        {"a ping and bytes that are no frame", join({kPingFrame, Bytes(20, 0xAB)}), 18},
        {"a ping whose trailer is wrong, then a ping", join({badTrailer, kPingFrame}), 0},
        {"a header that announces no body", WithHeaderLength(0), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.whole, CPacketParser::WholeFrames(c.stream.data(), c.stream.size())) << c.what;
    EXPECT_EQ(0u, CPacketParser::WholeFrames(nullptr, 18));
}
