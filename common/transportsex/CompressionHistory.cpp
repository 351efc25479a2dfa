/*
 * Decides per packet type and function name whether to attempt compression, with ShouldTry using
 * up the skips that Record sets after a failure.
 */
#include "transportsex/CompressionHistory.h"

#include <algorithm>

namespace Transports {

CCompressionHistory::Key CCompressionHistory::KeyOf(const CPacket& packet) {
    return {packet.type, std::u16string(packet.functionName.View())};
}

bool CCompressionHistory::ShouldTry(const CPacket& packet) {
    const Key key = KeyOf(packet);
    std::lock_guard<std::mutex> hold(mutex_);
    const auto it = streams_.find(key);
    if (it == streams_.end() || it->second.skipLeft == 0)
        return true;
    --it->second.skipLeft;
    return false;
}

void CCompressionHistory::Record(const CPacket& packet, bool shrank) {
    const Key key = KeyOf(packet);
    std::lock_guard<std::mutex> hold(mutex_);
    if (shrank) {
        // Forgetting the stream resets its back-off, as an unknown stream is always tried.
        streams_.erase(key);
        return;
    }
    if (streams_.size() >= MaxStreams && streams_.find(key) == streams_.end())
        streams_.clear();
    Stream& stream = streams_[key];
    // The clamp lifts the first 0 to 1, so failures in a row skip 1, 2, 4 and so on to 64.
    stream.skipAfterFailure = std::clamp<std::uint32_t>(stream.skipAfterFailure * 2, 1, MaxSkipped);
    stream.skipLeft = stream.skipAfterFailure;
}

} // namespace Transports
