#pragma once
#include "transportsex/BaseChannel.h"
#include "transportsex/UsbBackend.h"

namespace Transports {

// The channel over the USB bridge cable, with keep-alive timings for a local cable:
// pings every 50 ms until the peer answers within 500 ms, then every second, and the
// peer counts as lost after 10 s without an answer. While no cable is there it looks
// for one every 25 ms, quietly.
class CUsbChannel : public CBaseChannel {
public:
    // Over the system's cables.
    explicit CUsbChannel(Base::SmartPtr<StatusCallback> statusCallback);
    // Over the cables of `backend` (a fake cable in tests).
    CUsbChannel(Base::SmartPtr<StatusCallback> statusCallback, Base::SmartPtr<CUsbBackend> backend);
    // Stops first, so no thread of the channel runs while it is taken apart.
    ~CUsbChannel() override;
    LinkKind GetLinkKind() override { return LinkKind::Cable; }

private:
    static constexpr DWORD UsbPingIntervalDeviceReady = 50;
    static constexpr DWORD UsbPingIntervalConnected = 1000;
    static constexpr DWORD UsbMaxRoundTrip = 500;
    static constexpr DWORD UsbLostPeerTimeout = 10000;
};

} // namespace Transports
