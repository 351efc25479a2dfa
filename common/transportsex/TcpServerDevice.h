#pragma once
#include "base/SmartPtr.h"
#include "base/String.h"
#include "transportsex/RefusalLog.h"
#include "transportsex/Socket.h"
#include "transportsex/TcpBaseDevice.h"
#include "transportsex/TickSource.h"
#include "transportsex/WaitingConnection.h"

#include <atomic>
#include <deque>

namespace Transports {

// The listening end of a TCP link: Open listens on the port (reusing the address, so a
// restarted server gets its port back at once), IsReady takes a waiting connection.
// One connection at a time; it stays until it fails or Close drops it. Close drops only
// the current connection, never the listener or those waiting. CloseAll drops
// everything. Port 0 lets the system pick a free port on the first Open; that port is
// kept for every later Open.
//
// Connections that arrive meanwhile wait for their turn in MaxWaiting places, in the
// order they came. A place is held only by progress towards the handshake
// (CWaitingConnection): a client that greets sends its ping at once and goes on pinging,
// while one byte, or a ping and then silence, holds its place for a few seconds only,
// and a client that closed its end, or gave up, no longer counts at all. When the places
// are full and more arrive, the connection that has waited longest among those that hold
// nothing gives way to the next arrival, and is logged; while every place is held, the
// arrivals wait in the listener's own queue, in the order they came, until a place frees.
// No arrival is closed for want of room: connections that are dropped and come back at
// once queue again behind it, so a client that greets is served after at most those that
// came before it. When the current connection goes, the next served is the first waiting
// one that keeps greeting, or else the first in order. (Clients that ping while they
// wait and never answer cannot be told from one that greets until they are served: each
// costs the channel's second to show that it is there then, CBaseChannel::TurnHandshakeMs.)
//
// The device takes arrivals whenever the listener is ready or IsReady is asked, and looks
// at its waiting connections then and whenever the channel asks HasWaitingPeer (on every
// pass of its I/O thread; only a connection that holds its place counts as waiting there,
// and with nobody waiting the question costs no system call). Refusals are
// logged per reason and interval, whatever addresses they come from, so a flood of
// connections cannot fill the log. Times come from `clock`.
class CTcpServerDevice : public CTcpBaseDevice {
public:
    explicit CTcpServerDevice(DWORD port, Base::SmartPtr<CTickSource> clock = CTickSource::System());

    int GetDeviceType() override { return 2; }
    // 1 when listening (or already connected); 0 when the port cannot be taken.
    int Open() override;
    int IsReady() override;
    int CloseAll() override;
    bool HasWaitingPeer() override;
    void GetWaitDescriptors(std::vector<Platform::CEvent::WaitFd>& fds) override;

    // The port listened on: the one given, or the one the system picked once listening.
    DWORD GetPort() const { return port_.load(); }
    // From now on a connection from any other IPv4 address (dotted text) is closed as
    // soon as it is taken from the listener, and logged; a text that is not such an
    // address lets nobody in. Before the channel starts.
    void AcceptOnlyFrom(const Base::String& address);
    // The listener is watched also while a connection is held, so that arrivals queue.
    void OnDescriptorReady(const Platform::CEvent::WaitFd& fd) override;

    static constexpr std::size_t MaxWaiting = 8;

private:
    bool IsAllowed(const sockaddr_in& peer);
    // Looks at the waiting connections, then takes arrivals from the listener into the
    // free places, and into the places of those that hold nothing while more arrive;
    // those from other addresses are closed and logged.
    void AcceptArrivals();
    // Forgets those that gave up, and looks at what the others sent.
    void Review(DWORD now);
    // Closes, with a log line, the longest-waiting connection that holds nothing; false
    // when every place is held.
    bool GiveWay(DWORD now);

    std::atomic<DWORD> port_;
    const Base::SmartPtr<CTickSource> clock_;
    CSocket listenSocket_;
    std::deque<CWaitingConnection> waiting_;  // accepted, in the order they came
    bool restricted_ = false;
    bool allowedValid_ = false;
    in_addr allowed_{};
    CRefusalLog refusals_{256};
};

} // namespace Transports
