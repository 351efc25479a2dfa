/*
 * Judges a connection by the whole frames waiting in its socket, which it only peeks at, so
 * whoever calls TakeSocket can still read them. Look records progress, and Speaks and HoldsPlace
 * measure the time since then.
 */
#include "transportsex/WaitingConnection.h"

#include "transportsex/PacketParser.h"
#include "transportsex/TickSource.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace Transports {

CWaitingConnection::CWaitingConnection(CSocket socket, const in_addr& from, DWORD now)
    : socket_(std::move(socket)), from_(from), progressTick_(now) {}

// Only new bytes can show progress, so a look that finds none peeks at nothing.
void CWaitingConnection::Look(DWORD now) {
    const std::size_t arrived = socket_.GetInputBytes();
    if (arrived == seenBytes_)
        return;
    seenBytes_ = arrived;
    const std::size_t length = std::min(arrived, LookBytes);
    if (length <= framedBytes_)
        return;
    std::vector<std::uint8_t> bytes(length);
    const std::size_t got = socket_.Peek(bytes.data(), length);
    if (got <= framedBytes_)
        return;
    // With 12 bytes framed and 40 peeked, 28 are examined; if they begin with one 20-byte frame,
    // framedBytes_ becomes 32 and the last 8 bytes wait for more.
    const std::size_t more = CPacketParser::WholeFrames(bytes.data() + framedBytes_, got - framedBytes_);
    if (more == 0)
        return;
    framedBytes_ += more;
    progressTick_ = now;
}

bool CWaitingConnection::Speaks(DWORD now) const {
    return framedBytes_ > 0 && CTickSource::Elapsed(now, progressTick_) < ProgressMs;
}

// Before the first whole frame the time runs from construction, and partial data does not extend
// it.
bool CWaitingConnection::HoldsPlace(DWORD now) const {
    return Speaks(now) || (framedBytes_ == 0 && CTickSource::Elapsed(now, progressTick_) < FirstFrameMs);
}

CSocket CWaitingConnection::TakeSocket() { return std::move(socket_); }

} // namespace Transports
