#pragma once
#include "transportsex/Packet.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace Transports {

// Remembers, per stream of outgoing payloads (the calls, or the answers, of one
// procedure name), whether compressing them pays. A stream whose payloads keep coming
// out no smaller (media files, archives, encrypted data) is compressed only now and
// then, to notice when its data changes: after each failed attempt the number of
// payloads that go out plain before the next attempt doubles, up to MaxSkipped. One
// payload that shrinks puts the stream back to compressing every payload.
// Safe from any thread.
class CCompressionHistory {
public:
    static constexpr std::uint32_t MaxSkipped = 64;
    // Past this many streams the memory starts over; a channel has far fewer procedures.
    static constexpr std::size_t MaxStreams = 1024;

    // Whether this payload should be compressed; false means it goes out plain.
    bool ShouldTry(const CPacket& packet);
    // What an attempt gave: shrank is true when the payload went out compressed.
    void Record(const CPacket& packet, bool shrank);

private:
    struct Stream {
        std::uint32_t skipAfterFailure = 0;  // plain payloads after the next failure
        std::uint32_t skipLeft = 0;          // plain payloads before the next attempt
    };
    using Key = std::pair<std::uint8_t, std::u16string>;
    static Key KeyOf(const CPacket& packet);

    std::mutex mutex_;
    std::map<Key, Stream> streams_;
};

} // namespace Transports
