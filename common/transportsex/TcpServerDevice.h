#pragma once
#include "base/String.h"
#include "transportsex/Socket.h"
#include "transportsex/TcpBaseDevice.h"

#include <atomic>

namespace Transports {

// The listening end of a TCP link: Open listens on the port (reusing the address, so a
// restarted server gets its port back at once), IsReady takes a waiting connection.
// One connection at a time; it stays until it fails, and then Close drops the listener
// too, so the next Open listens anew. Port 0 lets the system pick a free port on the
// first Open; that port is kept for every later Open.
class CTcpServerDevice : public CTcpBaseDevice {
public:
    explicit CTcpServerDevice(DWORD port);

    int GetDeviceType() override { return 2; }
    // 1 when listening (or already connected); 0 when the port cannot be taken.
    int Open() override;
    int IsReady() override;
    int Close() override;
    void GetWaitDescriptors(std::vector<Platform::CEvent::WaitFd>& fds) override;

    // The port listened on: the one given, or the one the system picked once listening.
    DWORD GetPort() const { return port_.load(); }
    // From now on a connection from any other IPv4 address (dotted text) is closed at
    // once and logged, and so is any further connection while one is held; a text that
    // is not such an address lets nobody in. Before the channel starts.
    void AcceptOnlyFrom(const Base::String& address);
    // A restricted device watches its listener also while it holds a connection.
    void OnDescriptorReady(const Platform::CEvent::WaitFd& fd) override;

private:
    bool IsAllowed(const sockaddr_in& peer);
    // Takes every waiting connection and closes it, with a log line each.
    void RefuseWaiting();
    static void LogRefused(const sockaddr_in& peer);

    std::atomic<DWORD> port_;
    CSocket listenSocket_;
    bool restricted_ = false;
    bool allowedValid_ = false;
    in_addr allowed_{};
};

} // namespace Transports
