#include "transportsex/TcpClientDevice.h"

#include "base/CLog.h"
#include "transportsex/TcpUtil.h"

namespace Transports {

namespace {
constexpr unsigned LogLevel = 256;
}

CTcpClientDevice::CTcpClientDevice(const Base::String& host, DWORD port) : host_(host), port_(port) {
    Base::CLog::Instance().Write(LogLevel, u"CTcpClientDevice created.  Destination: %s, Port: %u", host_, port_);
}

int CTcpClientDevice::Open() {
    if (socket.IsOpen())
        return 1;
    sockaddr_in address{};
    if (host_.IsNullOrEmpty() || !CTcpUtil::LookupHost(host_, port_, address))
        return 0;
    if (socket.Create() != ERROR_SUCCESS)
        return 0;
    socket.SetStreamOptions();
    const DWORD error = socket.Connect(address);
    connected_ = false;
    if (error != ERROR_SUCCESS && error != WSAEWOULDBLOCK) {
        socket.Close();
        return 0;
    }
    return 1;
}

int CTcpClientDevice::IsReady() {
    if (!socket.IsOpen())
        return 0;
    if (connected_)
        return 1;
    if (!socket.WaitReady(true, 0))
        return 0;
    // A connection the peer reset at once was made all the same: it counts as one, and
    // the session that fails on it is what the channel paces its reconnects by.
    const DWORD error = socket.GetConnectError();
    if (error != ERROR_SUCCESS && error != WSAECONNRESET && error != WSAECONNABORTED) {
        socket.Close();
        return 0;
    }
    connected_ = true;
    Base::CLog::Instance().Write(LogLevel, u"%s", u"CTcpClientDevice connected");
    return 1;
}

int CTcpClientDevice::Close() {
    connected_ = false;
    return CTcpBaseDevice::Close();
}

// While connecting, the socket turns writable when the connect has an outcome.
void CTcpClientDevice::GetWaitDescriptors(std::vector<Platform::CEvent::WaitFd>& fds) {
    if (socket.IsOpen() && !connected_)
        fds.push_back({socket.GetDescriptor(), true});
    else
        CTcpBaseDevice::GetWaitDescriptors(fds);
}

} // namespace Transports
