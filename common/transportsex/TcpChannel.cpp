/*
 * Sets up a channel over one TCP connection by giving the base channel a client or server device
 * and the TCP time limits. The constructors only configure; connecting, accepting and moving bytes
 * are left to the device.
 */
#include "transportsex/TcpChannel.h"

#include "transportsex/TcpClientDevice.h"
#include "transportsex/TcpServerDevice.h"

namespace Transports {

CTcpChannel::CTcpChannel(Base::SmartPtr<StatusCallback> callback, const Base::String& host, DWORD port)
    : CBaseChannel(callback), tcpDevice_(new CTcpClientDevice(host, port)) {
    // Both pointers name the same device; tcpDevice_ keeps the TCP type that GetChannelName asks
    // for its kind.
    device = tcpDevice_;
    maxRoundTrip = TcpMaxRoundTrip;
    autoReconnect = 0;
    handshakeTimeout = TcpHandshakeTimeout;
    dropStalledWriter = true;
}

CTcpChannel::CTcpChannel(Base::SmartPtr<StatusCallback> callback, DWORD port)
    : CBaseChannel(callback), tcpDevice_(new CTcpServerDevice(port)) {
    device = tcpDevice_;
    maxRoundTrip = TcpMaxRoundTrip;
    autoReconnect = 1;
    handshakeTimeout = TcpHandshakeTimeout;
    dropStalledWriter = true;
}

CTcpChannel::CTcpChannel(Base::SmartPtr<StatusCallback> callback, DWORD port, const Base::String& onlyPeer)
    : CTcpChannel(callback, port) {
    // The delegated constructor has just made a CTcpServerDevice, so the cast holds.
    static_cast<CTcpServerDevice*>(tcpDevice_.get())->AcceptOnlyFrom(onlyPeer);
}

CTcpChannel::~CTcpChannel() { Stop(); }

Base::String CTcpChannel::GetChannelName() {
    if (tcpDevice_->GetDeviceType() == 1) {
        auto* client = static_cast<CTcpClientDevice*>(tcpDevice_.get());
        return Base::String::Format(u"Tcp Client (%s:%d)", client->GetHost(), static_cast<int>(client->GetPort()));
    }
    if (tcpDevice_->GetDeviceType() == 2) {
        auto* server = static_cast<CTcpServerDevice*>(tcpDevice_.get());
        // With port 0 the name shows 0 until Open has stored the port the system picked.
        return Base::String::Format(u"Tcp Server (%d)", static_cast<int>(server->GetPort()));
    }
    return CBaseChannel::GetChannelName();
}

} // namespace Transports
