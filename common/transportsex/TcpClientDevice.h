#pragma once
#include "base/String.h"
#include "transportsex/TcpBaseDevice.h"

namespace Transports {

// The connecting end of a TCP link. Open starts a non-blocking connect to host:port;
// IsReady answers 1 once it has succeeded. A connect that fails (refused, unreachable)
// is found through the socket's pending error; its socket is closed, so the next Open
// starts again with a new one.
class CTcpClientDevice : public CTcpBaseDevice {
public:
    CTcpClientDevice(const Base::String& host, DWORD port);

    int GetDeviceType() override { return 1; }
    // 0 when the host does not resolve; otherwise 1, with a connect under way or done.
    int Open() override;
    int IsReady() override;
    int Close() override;
    void GetWaitDescriptors(std::vector<Platform::CEvent::WaitFd>& fds) override;
    // The server may hold the connection in its queue while it serves another client.
    bool MayWaitToBeServed() const override { return true; }
    bool PacesReconnects() const override { return true; }

    const Base::String& GetHost() const { return host_; }
    DWORD GetPort() const { return port_; }

private:
    const Base::String host_;
    const DWORD port_;
    bool connected_ = false;
};

} // namespace Transports
