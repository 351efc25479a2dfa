#pragma once
#include "base/String.h"
#include "transportsex/RefusalLog.h"
#include "transportsex/Socket.h"
#include "transportsex/TcpBaseDevice.h"

#include <atomic>
#include <deque>

namespace Transports {

// The listening end of a TCP link: Open listens on the port (reusing the address, so a
// restarted server gets its port back at once), IsReady takes a waiting connection.
// One connection at a time; it stays until it fails or Close drops it. Connections that
// arrive meanwhile wait, in the order they came (at most MaxWaiting), and are served in
// that order: Close drops only the current connection, never the listener or those
// waiting; one that gave up while waiting no longer counts. When the queue is full, the
// oldest waiting connection that has sent nothing yet gives its place to the newcomer,
// so connections that stay silent cannot keep out a client that speaks at once (a peer
// sends its ping as soon as it is connected); only when every waiting one has spoken is
// the newcomer closed. Refusals are logged per reason and interval, whatever addresses
// they come from, so a flood of connections cannot fill the log. CloseAll drops
// everything. Port 0 lets the system pick a free port on the first Open; that port is
// kept for every later Open.
class CTcpServerDevice : public CTcpBaseDevice {
public:
    explicit CTcpServerDevice(DWORD port);

    int GetDeviceType() override { return 2; }
    // 1 when listening (or already connected); 0 when the port cannot be taken.
    int Open() override;
    int IsReady() override;
    int CloseAll() override;
    bool HasWaitingPeer() override;
    void GetWaitDescriptors(std::vector<Platform::CEvent::WaitFd>& fds) override;

    // The port listened on: the one given, or the one the system picked once listening.
    DWORD GetPort() const { return port_.load(); }
    // From now on a connection from any other IPv4 address (dotted text) is closed at
    // once and logged; a text that is not such an address lets nobody in. Before the
    // channel starts.
    void AcceptOnlyFrom(const Base::String& address);
    // The listener is watched also while a connection is held, so that arrivals queue.
    void OnDescriptorReady(const Platform::CEvent::WaitFd& fd) override;

    static constexpr std::size_t MaxWaiting = 8;

private:
    bool IsAllowed(const sockaddr_in& peer);
    // Takes every connection the listener holds into waiting_, closing (with a log line)
    // those from other addresses and those that find no place.
    void AcceptArrivals();
    // Makes a place in a full queue: drops those that gave up, else the oldest that has
    // sent nothing. False when every waiting connection has spoken.
    bool MakePlace();
    // Forgets the waiting connections whose clients gave up; how many there were.
    std::size_t DropGone();

    struct Waiting {
        CSocket socket;
        in_addr from;
    };

    std::atomic<DWORD> port_;
    CSocket listenSocket_;
    std::deque<Waiting> waiting_;  // accepted, in the order they came
    bool restricted_ = false;
    bool allowedValid_ = false;
    in_addr allowed_{};
    CRefusalLog refusals_{256};
};

} // namespace Transports
