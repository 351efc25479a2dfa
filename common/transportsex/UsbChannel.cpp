/*
 * Configures the base channel with a USB cable device and the timings of a local cable.
 */
#include "transportsex/UsbChannel.h"

#include "transportsex/UsbCableDevice.h"

namespace Transports {

CUsbChannel::CUsbChannel(Base::SmartPtr<StatusCallback> callback) : CUsbChannel(callback, CUsbBackend::System()) {}

CUsbChannel::CUsbChannel(Base::SmartPtr<StatusCallback> callback, Base::SmartPtr<CUsbBackend> backend)
    : CBaseChannel(callback) {
    device = new CUsbCableDevice(backend);
    pingIntervalDeviceReady = UsbPingIntervalDeviceReady;
    pingIntervalConnected = UsbPingIntervalConnected;
    maxRoundTrip = UsbMaxRoundTrip;
    lostPeerTimeout = UsbLostPeerTimeout;
}

// Stopping in the base destructor would be too late, since this class's overrides are gone by
// then.
CUsbChannel::~CUsbChannel() { Stop(); }

} // namespace Transports
