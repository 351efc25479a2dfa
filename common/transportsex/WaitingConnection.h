#pragma once
#include "base/WinTypes.h"
#include "transportsex/Socket.h"

#include <cstddef>

#include <netinet/in.h>

namespace Transports {

// A connection that waits at a server for its turn, judged by the progress it makes
// towards the handshake meanwhile. A client that means to be served sends its ping as
// soon as it is connected and goes on pinging while it waits; it cannot do more before it
// is served, as the server says nothing to a waiting connection. Its bytes are looked at
// where they lie and never taken, so the channel that serves it later reads them all.
//
// Progress is a whole, valid frame: the run of whole frames at the start of its stream
// (CPacketParser::WholeFrames) grows. Bytes that make no frame show none: one byte, a
// frame dribbled in a byte at a time, bytes that are no frame, or frames past the first
// LookBytes.
//
// A fresh arrival holds its place for FirstFrameMs, while its first frame may be on its
// way (a client that greets sends it within milliseconds of connecting, and one that
// waited in the listener's queue has sent it long before); after its first frame it
// holds its place while its latest one is less than ProgressMs old (a waiting client
// pings twice a second). One byte, or one ping and then silence, holds nothing after
// that. One whose client has closed its end (IsGone) can never answer a handshake and
// holds nothing at all. Used by one thread.
class CWaitingConnection {
public:
    static constexpr DWORD FirstFrameMs = 1000;
    static constexpr DWORD ProgressMs = 3000;
    // A client that pings twice a second while it waits sends this much in seven minutes,
    // longer than it waits unanswered before it connects again.
    static constexpr std::size_t LookBytes = 16 * 1024;

    // Taken from the listener at tick `now`.
    CWaitingConnection(CSocket socket, const in_addr& from, DWORD now);

    // Looks at the bytes that arrived since the last look, at tick `now`.
    void Look(DWORD now);
    // It has sent a whole frame, the latest less than ProgressMs before `now`.
    bool Speaks(DWORD now) const;
    bool HoldsPlace(DWORD now) const;
    bool IsGone() const { return socket_.IsGone(); }
    const in_addr& From() const { return from_; }
    // The connection, to be served; this one is left without it.
    CSocket TakeSocket();

private:
    CSocket socket_;
    in_addr from_;
    DWORD progressTick_;           // the arrival, then the look that found the latest frame
    std::size_t framedBytes_ = 0;  // the run of whole frames at the start of the stream
    std::size_t seenBytes_ = 0;    // the bytes that had arrived at the latest look
};

} // namespace Transports
