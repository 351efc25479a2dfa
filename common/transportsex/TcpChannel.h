#pragma once
#include "transportsex/BaseChannel.h"
#include "transportsex/TcpBaseDevice.h"

namespace Transports {

// A channel over one TCP connection. The client form connects to host:port and, once
// its connection has failed after being connected, stays down until it is stopped; the
// server form listens on port and takes the next connection after each failure. Both
// allow 10 s for a round trip, drop a connection whose peer has not answered a ping
// within 5 s, and drop one whose peer reads nothing for the lost-peer time. The client's
// 5 s run from the server's first bytes: while the server serves another client, this
// one waits in its queue, silent, and keeps its place there for up to the lost-peer
// time. A client whose connection ends before the server answered connects again after
// a pause that grows with each such connection.
//
// While another client waits, the server keeps the one it serves only while that one
// answers: within a second of being served, and then with no gap of a second without a
// sign of life, pinged four times a second meanwhile (CBaseChannel::TurnHandshakeMs). A
// client that greets and falls silent, or pings and never answers, thus holds the
// others up for about a second each; a client that answers, if a few hundred
// milliseconds late, keeps its connection.
class CTcpChannel : public CBaseChannel {
public:
    CTcpChannel(Base::SmartPtr<StatusCallback> statusCallback, const Base::String& host, DWORD port);
    CTcpChannel(Base::SmartPtr<StatusCallback> statusCallback, DWORD port);
    // The server form that lets only `onlyPeer` (a dotted IPv4 address) connect; any
    // other connection is closed at once and logged.
    CTcpChannel(Base::SmartPtr<StatusCallback> statusCallback, DWORD port, const Base::String& onlyPeer);
    // Stops first, so no thread of the channel runs while it is taken apart.
    ~CTcpChannel() override;

    // "Tcp Client (host:port)" or "Tcp Server (port)".
    Base::String GetChannelName() override;
    LinkKind GetLinkKind() override { return LinkKind::Network; }

private:
    static constexpr DWORD TcpMaxRoundTrip = 10000;
    static constexpr DWORD TcpHandshakeTimeout = 5000;
    Base::SmartPtr<CTcpBaseDevice> tcpDevice_;
};

} // namespace Transports
