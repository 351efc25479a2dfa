#pragma once
#include "base/ByteArray.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "transportsex/TransportTypes.h"

#include <cstddef>
#include <cstdint>

namespace Transports {

// One transport packet: a keep-alive ping or pong, or a remote call or response.
// A packet is filled by one thread before it is queued and only read afterwards, so
// it has no lock. The payload is never null.
//
// Wire form (little-endian): 34 12, type, compression, flags, three zero bytes, the
// 32-bit count of bytes that follow the header; then the body; then 78 56.
// Keep-alive body: the 32-bit tick. Call or response body: 16-bit call id, 32-bit
// name size n (characters + 1), the name as 8-bit characters and a NUL, 32-bit data
// size d, then d payload bytes.
class CPacket : public virtual Base::Object {
public:
    static constexpr unsigned MultiBufferFlag = 0x01;
    // The fewest data bytes a compressible payload has.
    static constexpr unsigned MinCompressibleBytes = 856;

    CPacket();

    // Makes this a call (type 3) or a response (type 4) carrying `data` itself, not a
    // copy. A null name throws ArgumentNullException "Argument FunctionName is NULL",
    // null data "Argument InputParameters is NULL" / "Argument OutputParameters is NULL".
    void InitRpcCallPacket(unsigned short id, const char16_t* name, Base::SmartPtr<Base::ByteArray> input);
    void InitRpcResponsePacket(unsigned short id, const char16_t* name, Base::SmartPtr<Base::ByteArray> output);

    // Bytes of the whole frame: 18 for keep-alives, 25 + name characters + payload
    // length for calls and responses, 14 for any other type.
    std::size_t GetFrameSize() const;
    // Writes the frame; 1, or 0 with nothing written when the buffer is smaller than
    // the frame or the frame is larger than a receiver accepts.
    int Serialize(void* buffer, unsigned bufferSize) const;
    // A call or response with at least 856 data bytes whose name does not contain
    // "VersionCheck": small payloads gain nothing, and the version check must be
    // readable by every build of the peer.
    int IsCompressible() const;

    std::uint8_t type = 0;         // PacketType
    std::uint8_t compression = 0;  // CompressionType of the payload; 0 when plain
    std::uint8_t flags = 0;        // MultiBufferFlag: payload in the multi-buffer form
    std::uint32_t tick = 0;        // keep-alives: the ping's millisecond tick
    std::uint16_t callId = 0;      // calls and responses
    Base::String functionName;
    Base::SmartPtr<Base::ByteArray> payload;

private:
    void InitRpc(std::uint8_t packetType, unsigned short id, const char16_t* name,
                 Base::SmartPtr<Base::ByteArray> data);
    bool IsRpc() const { return type == PacketType::RpcCall || type == PacketType::RpcResponse; }
};

} // namespace Transports
