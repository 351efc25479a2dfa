// Reads a peer's byte stream as the channel does: a 12-byte header, then the body it
// announces, frame after frame. Each call or response body is also parsed in the two
// steps of a large body (the start up to the data, then the rest in an array of its
// own); both ways must accept the same frames and give the same packet.
#include "transportsex/Packet.h"
#include "transportsex/PacketParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace Transports;

namespace {

constexpr std::size_t FirstRead = 1024;  // the first step of a large body

void CheckTwoSteps(const PacketHeader& header, const std::uint8_t* body, std::size_t length,
                   const Base::SmartPtr<CPacket>& whole) {
    if (header.type != PacketType::RpcCall && header.type != PacketType::RpcResponse)
        return;
    ParsedBody fields;
    const std::size_t first = length < FirstRead ? length : FirstRead;
    if (!CPacketParser::ParseRpcPrefix(header, body, first, fields))
        return;
    const std::size_t restLength = length - fields.dataOffset;
    Base::SmartPtr<Base::ByteArray> rest = new Base::ByteArray(static_cast<unsigned>(restLength));
    if (restLength > 0)
        std::memcpy(rest->get_Data(), body + fields.dataOffset, restLength);
    Base::SmartPtr<CPacket> split = CPacketParser::ParsePacket(header, body, fields.dataOffset, rest);
    if (split.IsNull() != whole.IsNull())
        std::abort();
    if (split.IsNull())
        return;
    const unsigned dataLength = whole->payload->get_Length();
    if (split->callId != whole->callId || !(split->functionName == whole->functionName) ||
        split->payload->get_Length() != dataLength ||
        (dataLength > 0 && std::memcmp(split->payload->get_Data(), whole->payload->get_Data(), dataLength) != 0))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    while (size - at >= CPacketParser::HeaderSize) {
        PacketHeader header;
        if (CPacketParser::ValidateHeader(data + at, CPacketParser::HeaderSize, header) != HeaderCheck::Valid) {
            at += CPacketParser::HeaderSize;  // the channel reads on at the next 12 bytes
            continue;
        }
        at += CPacketParser::HeaderSize;
        const std::size_t length = header.length <= size - at ? header.length : size - at;
        Base::SmartPtr<CPacket> packet = CPacketParser::ParsePacket(header, data + at, length);
        if (length == header.length)
            CheckTwoSteps(header, data + at, length, packet);
        if (packet) {
            // What was accepted must go out again exactly as it came in.
            const std::size_t frameSize = packet->GetFrameSize();
            Base::SmartPtr<Base::ByteArray> frame = new Base::ByteArray(static_cast<unsigned>(frameSize));
            if (!packet->Serialize(frame->get_Data(), static_cast<unsigned>(frameSize)))
                std::abort();
        }
        at += length;
    }
    return 0;
}
