/*
 * Fills call and response packets and writes a packet out as one wire frame. The Init methods
 * check their arguments and store the fields. GetFrameSize derives the frame's size from those
 * fields, and Serialize uses that size both to check the caller's buffer and to state the length
 * in the header, so the two must count the same bytes for each type. Nothing is compressed here;
 * IsCompressible only tells whether a payload qualifies.
 */
#include "transportsex/Packet.h"

#include "base/Exception.h"
#include "transportsex/PacketParser.h"
#include "transportsex/WireBytes.h"

#include <cstring>

namespace Transports {

namespace {

constexpr std::size_t KeepAliveBodySize = 4;
constexpr std::size_t RpcFixedBodySize = 2 + 4 + 1 + 4;  // call id, name size, NUL, data size
// IsCompressible adds 4 to the payload length before comparing, so 855 data bytes give 859 and are
// refused, while 856 give 860 and pass.
constexpr unsigned CompressibleMinimum = CPacket::MinCompressibleBytes + 4;  // with the 4-byte length prefix

// Names are ASCII; a character that has no 8-bit form travels as '?'.
std::uint8_t NameByte(char16_t c) { return c <= 0xFF ? static_cast<std::uint8_t>(c) : '?'; }

} // namespace

CPacket::CPacket() : functionName(u""), payload(new Base::ByteArray()) {}

void CPacket::InitRpcCallPacket(unsigned short id, const char16_t* name, Base::SmartPtr<Base::ByteArray> input) {
    if (name == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument FunctionName is NULL");
    if (input.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument InputParameters is NULL");
    InitRpc(PacketType::RpcCall, id, name, input);
}

void CPacket::InitRpcResponsePacket(unsigned short id, const char16_t* name,
                                    Base::SmartPtr<Base::ByteArray> output) {
    if (name == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument FunctionName is NULL");
    if (output.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument OutputParameters is NULL");
    InitRpc(PacketType::RpcResponse, id, name, output);
}

// The caller's array is shared from here on, so a later change to it would change the packet. The
// compression and flags bytes are not touched; on a new packet they are 0, which marks the payload
// as plain.
void CPacket::InitRpc(std::uint8_t packetType, unsigned short id, const char16_t* name,
                      Base::SmartPtr<Base::ByteArray> data) {
    type = packetType;
    callId = id;
    functionName = name;
    payload = data;
}

std::size_t CPacket::GetFrameSize() const {
    const std::size_t framing = CPacketParser::HeaderSize + CPacketParser::TrailerSize;
    if (type == PacketType::Ping || type == PacketType::Pong)
        return framing + KeepAliveBodySize;
    // One byte is counted per 16-bit unit of the name, matching what NameByte writes. The name
    // "Add" with 5 payload bytes gives 14 + 11 + 3 + 5 = 33.
    if (IsRpc())
        return framing + RpcFixedBodySize + static_cast<std::size_t>(functionName.get_Length()) +
               payload->get_Length();
    return framing;
}

int CPacket::Serialize(void* buffer, unsigned bufferSize) const {
    const std::size_t frameSize = GetFrameSize();
    // The stated length covers the body and the trailer but not the header: 33 - 12 = 21 for that
    // call, 18 - 12 = 6 for a ping.
    const std::size_t length = frameSize - CPacketParser::HeaderSize;
    if (buffer == nullptr || frameSize > bufferSize || length > MAX_FRAME_LENGTH)
        return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    Wire::PutU16(out, CPacketParser::Signature);
    out[2] = type;
    out[3] = compression;
    out[4] = flags;
    out[5] = out[6] = out[7] = 0;
    Wire::PutU32(out + 8, static_cast<std::uint32_t>(length));
    std::uint8_t* at = out + CPacketParser::HeaderSize;
    if (type == PacketType::Ping || type == PacketType::Pong) {
        Wire::PutU32(at, tick);
        at += KeepAliveBodySize;
    } else if (IsRpc()) {
        const auto nameChars = static_cast<std::size_t>(functionName.get_Length());
        Wire::PutU16(at, callId);
        // The size includes the NUL because ParseRpcFields expects the last counted byte of the
        // name to be 0.
        Wire::PutU32(at + 2, static_cast<std::uint32_t>(nameChars + 1));
        at += 6;
        const char16_t* name = functionName.c_str();
        for (std::size_t i = 0; i < nameChars; ++i) *at++ = NameByte(name[i]);
        *at++ = 0;
        const unsigned dataSize = payload->get_Length();
        Wire::PutU32(at, dataSize);
        at += 4;
        // memcpy must not be given a null pointer even for zero bytes, so an empty payload skips
        // it.
        if (dataSize != 0)
            std::memcpy(at, payload->get_Data(), dataSize);
        at += dataSize;
    }
    Wire::PutU16(at, CPacketParser::Trailer);
    return 1;
}

int CPacket::IsCompressible() const {
    // The sum is made in 64 bits so that a length near the top of the unsigned range cannot wrap
    // and look small.
    if (!IsRpc() || static_cast<std::uint64_t>(payload->get_Length()) + 4 < CompressibleMinimum)
        return 0;
    return functionName.IndexOf(u"VersionCheck") < 0 ? 1 : 0;
}

} // namespace Transports
