#pragma once
// The expansion of a peer's compressed payload, in one form: the first byte picks the
// algorithm (snappy, zlib, zstd), the rest is the payload. Expansion may refuse it; it
// may not read outside it, allocate beyond what it may claim, or come back with a length
// other than the one it claims.
#include "transportsex/Packet.h"
#include "transportsex/PacketCompressor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace TransportsFuzz {

inline int ExpandOnce(const std::uint8_t* data, std::size_t size, bool multiBuffer) {
    static Transports::CPacketCompressor* compressor = [] {
        auto* c = new Transports::CPacketCompressor(2);
        c->StartPool();
        return c;
    }();
    if (size < 1)
        return 0;
    Base::SmartPtr<Transports::CPacket> packet = new Transports::CPacket();
    packet->InitRpcCallPacket(1, u"Fuzz", new Base::ByteArray(data + 1, static_cast<unsigned>(size - 1)));
    packet->compression = static_cast<std::uint8_t>(1 + data[0] % 3);
    packet->flags = multiBuffer ? Transports::CPacket::MultiBufferFlag : 0;
    const int expanded = multiBuffer ? compressor->DecompressMultiBuffer(packet) : compressor->DecompressSingleBuffer(packet);
    if (expanded && packet->payload->get_Length() > Transports::MAX_FRAME_LENGTH)
        std::abort();
    return 0;
}

} // namespace TransportsFuzz
