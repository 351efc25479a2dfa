#pragma once
#include "base/String.h"
#include "transportsex/LogRepeatFilter.h"
#include "transportsex/Socket.h"
#include "transportsex/TcpBaseDevice.h"

#include <atomic>
#include <deque>

namespace Transports {

// The listening end of a TCP link: Open listens on the port (reusing the address, so a
// restarted server gets its port back at once), IsReady takes a waiting connection.
// One connection at a time; it stays until it fails or Close drops it. Connections that
// arrive meanwhile wait, in the order they came (at most MaxWaiting; more are closed
// and logged), and are served in that order: Close drops only the current connection,
// never the listener or those waiting, so a client that reconnects at once after each
// drop queues behind the ones already waiting; one that gave up while waiting no longer
// counts. Refused connections are logged with their repeats folded into a count, so a
// host that knocks again and again cannot fill the log. CloseAll drops everything. Port
// 0 lets the system pick a free port on the first Open; that port is kept for every
// later Open.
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
    // those from other addresses and those beyond MaxWaiting.
    void AcceptArrivals();
    // One line for the first of a run of refusals alike, their count later.
    void LogRefused(const sockaddr_in& peer, const char* why);

    std::atomic<DWORD> port_;
    CSocket listenSocket_;
    std::deque<CSocket> waiting_;  // accepted, in the order they came
    bool restricted_ = false;
    bool allowedValid_ = false;
    in_addr allowed_{};
    CLogRepeatFilter refused_{256};
};

} // namespace Transports
