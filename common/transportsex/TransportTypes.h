#pragma once
// Values and records shared by every channel, the packet layer and the compressor.
#include <cstdint>

namespace Transports {

// Connection state reported to the channel's status callback.
enum ChannelStatus : std::uint32_t {
    Disconnected = 0,
    Connected = 1,
};

// Payload compression algorithm; travels in one byte of the packet header.
// (X11 headers define None as a macro; the declaration stays valid after them.)
#pragma push_macro("None")
#undef None
enum CompressionType : std::uint8_t {
    None = 0,
    Snappy = 1,
    Zlib = 2,
    Zstd = 3,
};
#pragma pop_macro("None")

// Value of the packet header's type byte.
enum PacketType : std::uint8_t {
    Ping = 1,
    Pong = 2,
    RpcCall = 3,
    RpcResponse = 4,
};

// Traffic counters of one channel. A new record is all zero; a forwarding channel
// with no connected member hands out such a record.
struct ChannelStatistics {
    std::uint64_t BytesSent = 0;                        // full frames whose write finished
    std::uint64_t BytesReceived = 0;                    // parsed frames: body length + 12
    std::uint64_t PacketsSent = 0;
    std::uint64_t PacketsReceived = 0;
    std::uint64_t RpcBytesSent = 0;                     // call and response data, before compression
    std::uint64_t RpcBytesReceived = 0;                 // call and response data, after decompression
    std::uint64_t SendBytesBeforeCompression = 0;       // data handed to compression
    std::uint64_t SendBytesAfterCompression = 0;        // the same packets' payloads afterwards
    std::uint64_t ReceiveBytesAfterDecompression = 0;   // compressed arrivals, expanded
    std::uint64_t ReceiveBytesBeforeDecompression = 0;  // compressed arrivals, as received
};
static_assert(sizeof(ChannelStatistics) == 80);

// Largest input of one outgoing call (103,809,024 bytes).
constexpr std::uint32_t MAX_PAYLOAD_SIZE = 0x6300000;
// Largest body a frame header may announce, and largest payload decompression may
// produce (104,857,600 bytes).
constexpr std::uint32_t MAX_FRAME_LENGTH = 0x6400000;

} // namespace Transports
