/*
 * Checks received bytes against the frame format and turns them into packets. ValidateHeader comes
 * first, and its length then governs how much body the other methods expect. A body can be parsed
 * whole, or as a prefix that ends where the data starts plus an array with the rest, which then
 * becomes the payload itself. Both ways share ParseRpcFields for the bounds checks and MakePacket
 * for the fields. The methods keep no state between calls.
 */
#include "transportsex/PacketParser.h"

#include "transportsex/Packet.h"
#include "transportsex/WireBytes.h"

#include <string>

namespace Transports {

HeaderCheck CPacketParser::ValidateHeader(const std::uint8_t* bytes, std::size_t count, PacketHeader& header) {
    if (bytes == nullptr || count != HeaderSize)
        return HeaderCheck::Incomplete;
    if (Wire::GetU16(bytes) != Signature)
        return HeaderCheck::BadSignature;
    const std::uint8_t type = bytes[2];
    // The range test relies on the valid types having consecutive values from Ping to RpcResponse.
    if (type < PacketType::Ping || type > PacketType::RpcResponse)
        return HeaderCheck::BadType;
    const std::uint32_t length = Wire::GetU32(bytes + 8);
    // The length includes the trailer. A length of 1 still passes here and is refused by
    // ParseBody, which needs room for the trailer.
    if (length == 0 || length > MAX_FRAME_LENGTH)
        return HeaderCheck::BadSize;
    // The caller's header is written only after the checks have passed, so on failure it keeps its
    // former contents.
    header.type = type;
    header.compression = bytes[3];
    header.flags = bytes[4];
    header.length = length;
    return HeaderCheck::Valid;
}

const char16_t* CPacketParser::HeaderCheckMessage(HeaderCheck check) {
    switch (check) {
    case HeaderCheck::Valid: return u"";
    case HeaderCheck::BadSignature: return u"CBaseChannel::ValidateHeader - Invalid header signature";
    case HeaderCheck::BadType: return u"CBaseChannel::ValidateHeader - Invalid header type";
    case HeaderCheck::BadSize: return u"CBaseChannel::ValidateHeader - Invalid header size";
    // Leaves the switch for the general message below, which also serves a value outside the
    // enumeration.
    case HeaderCheck::Incomplete: break;
    }
    return u"CBaseChannel::ValidateHeader - Other error";
}

bool CPacketParser::ParseBody(const PacketHeader& header, const std::uint8_t* body, std::size_t count,
                              ParsedBody& out) {
    if (body == nullptr || count != header.length || count < TrailerSize)
        return false;
    if (!IsTrailerAt(body, count, count - TrailerSize))
        return false;
    switch (header.type) {
    case PacketType::Ping:
    case PacketType::Pong: return ParseKeepAlive(body, count, out);
    case PacketType::RpcCall:
    case PacketType::RpcResponse: return ParseRpc(body, count, out);
    default: return false;
    }
}

// A keep-alive body is the 4-byte tick and the trailer, nothing more.
bool CPacketParser::ParseKeepAlive(const std::uint8_t* body, std::size_t count, ParsedBody& out) {
    if (count != 4 + TrailerSize)
        return false;
    // Resetting the result first leaves the call fields at their defaults when the object is
    // reused.
    out = ParsedBody{};
    out.tick = Wire::GetU32(body);
    return true;
}

// Call id (2), name size n (4), n name bytes ending in NUL, data size d (4), d data
// bytes, trailer.
bool CPacketParser::ParseRpc(const std::uint8_t* body, std::size_t count, ParsedBody& out) {
    ParsedBody fields;
    // ParseBody has already found a trailer at the very end. When the data fills the body, this
    // tests the same two bytes again; when more bytes follow the data, a trailer is needed in both
    // places.
    if (!ParseRpcFields(body, count, count, fields) || !IsTrailerAt(body, count, fields.dataOffset + fields.dataLength))
        return false;
    out = fields;
    return true;
}

// The fields up to the data, from the first `count` bytes of a body of `length`. Each
// size is checked against the room that is really left in the body, so the smallest
// frame of every shape is accepted, and nothing past `count` is touched.
bool CPacketParser::ParseRpcFields(const std::uint8_t* body, std::size_t count, std::size_t length,
                                   ParsedBody& out) {
    std::size_t pos = 0;
    // Here count is what has arrived and length is the full body. Reads are limited by count,
    // while stated sizes are judged against length. The smallest body has 13 bytes: id 2, name
    // size 4, NUL 1, data size 4, trailer 2.
    if (count > length || count - pos < 2 + 4)
        return false;
    const std::uint16_t callId = Wire::GetU16(body);
    pos += 2;
    const std::size_t nameSize = Wire::GetU32(body + pos);
    pos += 4;
    // The name must leave room for the data size field and the trailer.
    if (nameSize == 0 || nameSize > length - pos || length - pos - nameSize < 4 + TrailerSize)
        return false;
    if (nameSize + 4 > count - pos)
        return false;  // the name or the data size has not arrived
    // A NUL in the last counted byte also guarantees that the loop below stops inside the name.
    if (body[pos + nameSize - 1] != 0)
        return false;
    const std::size_t nameOffset = pos;
    std::size_t nameLength = 0;
    while (body[nameOffset + nameLength] != 0) ++nameLength;
    // Skips the full stated size, not the length found: the bytes 'A', 0, 'B', 0 have size 4 but
    // give a name of length 1.
    pos += nameSize;
    const std::size_t dataSize = Wire::GetU32(body + pos);
    pos += 4;
    // The subtraction cannot wrap, because the name check above kept room for the data size field
    // and the trailer.
    if (dataSize > length - pos - TrailerSize)
        return false;
    out = ParsedBody{};
    out.callId = callId;
    out.nameOffset = nameOffset;
    out.nameLength = nameLength;
    out.dataOffset = pos;
    out.dataLength = dataSize;
    return true;
}

Base::SmartPtr<CPacket> CPacketParser::ParsePacket(const PacketHeader& header, const std::uint8_t* body,
                                                   std::size_t count) {
    ParsedBody fields;
    if (!ParseBody(header, body, count, fields))
        return nullptr;
    // The constructor's empty payload stays in place for a keep-alive; only calls and responses
    // get one from the body.
    Base::SmartPtr<CPacket> packet = MakePacket(header, fields, body);
    if (header.type == PacketType::RpcCall || header.type == PacketType::RpcResponse)
        packet->payload = new Base::ByteArray(body + fields.dataOffset, static_cast<unsigned>(fields.dataLength));
    return packet;
}

// False may mean that more bytes are needed or that the fields are malformed; the result does not
// tell which. True covers only the fields up to the data, not the data or its trailer.
bool CPacketParser::ParseRpcPrefix(const PacketHeader& header, const std::uint8_t* body, std::size_t count,
                                   ParsedBody& out) {
    if (body == nullptr || (header.type != PacketType::RpcCall && header.type != PacketType::RpcResponse))
        return false;
    return ParseRpcFields(body, count, header.length, out);
}

Base::SmartPtr<CPacket> CPacketParser::ParsePacket(const PacketHeader& header, const std::uint8_t* prefix,
                                                   std::size_t prefixCount, Base::SmartPtr<Base::ByteArray> rest) {
    ParsedBody fields;
    // The prefix must stop exactly at the data, so that the other array starts with the first data
    // byte. For a 21-byte body with the name "Add" and 5 data bytes, the prefix is 14 bytes and
    // the rest 7, with the trailer at 5.
    if (rest.IsNull() || !ParseRpcPrefix(header, prefix, prefixCount, fields) || fields.dataOffset != prefixCount ||
        rest->get_Length() != header.length - prefixCount)
        return nullptr;
    // The body's two trailers, as ParseBody wants them: after the data and at the end.
    const std::size_t restLength = rest->get_Length();
    if (!IsTrailerAt(rest->get_Data(), restLength, fields.dataLength) ||
        !IsTrailerAt(rest->get_Data(), restLength, restLength - TrailerSize))
        return nullptr;
    Base::SmartPtr<CPacket> packet = MakePacket(header, fields, prefix);
    // Cuts the trailer off the caller's array, which from now on is the packet's payload. This
    // comes after the checks, so a refused frame leaves the array as it was.
    rest->Resize(static_cast<unsigned>(fields.dataLength));
    packet->payload = rest;
    return packet;
}

// Returns how many leading bytes consist of complete, well-formed frames, stopping at the first
// that is cut short or malformed. Two 18-byte pings followed by 5 more bytes give 36. Since a
// frame is counted only when it fits, at never passes count and the subtractions cannot wrap; null
// bytes give 0.
std::size_t CPacketParser::WholeFrames(const std::uint8_t* bytes, std::size_t count) {
    std::size_t at = 0;
    PacketHeader header;
    ParsedBody fields;
    while (bytes != nullptr && count - at >= HeaderSize &&
           ValidateHeader(bytes + at, HeaderSize, header) == HeaderCheck::Valid &&
           count - at - HeaderSize >= header.length &&
           ParseBody(header, bytes + at + HeaderSize, header.length, fields))
        at += HeaderSize + header.length;
    return at;
}

// A packet of the header's kind with the fields of its body; the payload is the caller's.
Base::SmartPtr<CPacket> CPacketParser::MakePacket(const PacketHeader& header, const ParsedBody& fields,
                                                  const std::uint8_t* body) {
    Base::SmartPtr<CPacket> packet = new CPacket();
    packet->type = header.type;
    packet->compression = header.compression;
    packet->flags = header.flags;
    packet->tick = fields.tick;
    packet->callId = fields.callId;
    if (header.type == PacketType::RpcCall || header.type == PacketType::RpcResponse) {
        std::u16string name(fields.nameLength, u'\0');
        // Each byte becomes one 16-bit character of the same value, so names up to 0xFF survive
        // the trip through NameByte. The offset counts from the start of the body, so a prefix
        // serves as well as a whole body.
        for (std::size_t i = 0; i < fields.nameLength; ++i) name[i] = body[fields.nameOffset + i];
        packet->functionName = Base::String::FromUtf16(name);
    }
    return packet;
}

bool CPacketParser::IsTrailerAt(const std::uint8_t* body, std::size_t count, std::size_t at) {
    // Testing at against count first keeps the subtraction from wrapping, and the read happens
    // only when two bytes are there.
    return at <= count && count - at >= TrailerSize && Wire::GetU16(body + at) == Trailer;
}

} // namespace Transports
