#pragma once
// Acceptance of received frames: a pure function of the bytes, computed in size_t
// with every offset checked against the bytes that arrived, so a hostile length can
// never make the receiver read outside its buffer or allocate on the peer's word.
#include "base/ByteArray.h"
#include "base/SmartPtr.h"
#include "transportsex/TransportTypes.h"

#include <cstddef>
#include <cstdint>

namespace Transports {

class CPacket;

// What the receiver keeps of a valid 12-byte header for the body that follows.
struct PacketHeader {
    std::uint8_t type = 0;
    std::uint8_t compression = 0;
    std::uint8_t flags = 0;
    std::uint32_t length = 0;  // bytes after the header: body + 2-byte trailer
};

enum class HeaderCheck {
    Valid,
    Incomplete,    // fewer or more than 12 bytes
    BadSignature,  // not 34 12
    BadType,       // not 1..4
    BadSize,       // length 0 or above MAX_FRAME_LENGTH
};

// Where the fields of an accepted body lie. Offsets count from the body's first byte.
struct ParsedBody {
    std::uint32_t tick = 0;         // pings and pongs
    std::uint16_t callId = 0;       // calls and responses
    std::size_t nameOffset = 0;     // the name's 8-bit characters ...
    std::size_t nameLength = 0;     // ... up to (not including) the first NUL
    std::size_t dataOffset = 0;     // the payload
    std::size_t dataLength = 0;
};

class CPacketParser {
public:
    static constexpr std::size_t HeaderSize = 12;
    static constexpr std::size_t TrailerSize = 2;
    static constexpr std::uint16_t Signature = 0x1234;
    static constexpr std::uint16_t Trailer = 0x5678;

    // Checks one received header of `count` bytes; fills `header` only when Valid.
    // The compression, flags and reserved bytes are carried, not judged.
    static HeaderCheck ValidateHeader(const std::uint8_t* bytes, std::size_t count, PacketHeader& header);
    // The log line of a rejected header.
    static const char16_t* HeaderCheckMessage(HeaderCheck check);

    // Checks the `count` body bytes that followed `header` (trailer included). Returns
    // true and the field positions, or false for a frame that must be dropped.
    static bool ParseBody(const PacketHeader& header, const std::uint8_t* body, std::size_t count, ParsedBody& out);
    // ParseBody, then a packet with the header's type, compression and flags, the name
    // (8-bit characters up to the NUL) and a copy of the data; null when the frame must
    // be dropped.
    static Base::SmartPtr<CPacket> ParsePacket(const PacketHeader& header, const std::uint8_t* body,
                                               std::size_t count);

    // For a call or response body read in two parts: checks the first `count` of its
    // header.length bytes and gives the positions of the call id, the name and the data.
    // True only when those bytes reach the data and every size in them fits the whole
    // body; the data and the trailers are not looked at.
    static bool ParseRpcPrefix(const PacketHeader& header, const std::uint8_t* body, std::size_t count,
                               ParsedBody& out);
    // The packet of a call or response body that arrived in two parts: `prefix`, the
    // body up to its data (prefixCount bytes, as ParseRpcPrefix accepts them), and
    // `rest`, the other header.length - prefixCount bytes. Checks them as ParsePacket
    // does; `rest`, cut to the data, becomes the payload without a copy. Null when the
    // frame must be dropped.
    static Base::SmartPtr<CPacket> ParsePacket(const PacketHeader& header, const std::uint8_t* prefix,
                                               std::size_t prefixCount, Base::SmartPtr<Base::ByteArray> rest);

    // The length of the run of whole, valid frames (header and body accepted as above)
    // that `bytes` begins with: where the first frame that has not fully arrived, or is
    // no frame, begins; `count` when every frame is whole. Looks at nothing past `count`.
    static std::size_t WholeFrames(const std::uint8_t* bytes, std::size_t count);

private:
    static bool ParseKeepAlive(const std::uint8_t* body, std::size_t count, ParsedBody& out);
    static bool ParseRpc(const std::uint8_t* body, std::size_t count, ParsedBody& out);
    static bool ParseRpcFields(const std::uint8_t* body, std::size_t count, std::size_t length, ParsedBody& out);
    static Base::SmartPtr<CPacket> MakePacket(const PacketHeader& header, const ParsedBody& fields,
                                              const std::uint8_t* body);
    static bool IsTrailerAt(const std::uint8_t* body, std::size_t count, std::size_t at);
};

} // namespace Transports
