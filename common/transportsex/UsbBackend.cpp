/*
 * Creates the libusb backend on first use and returns that same object afterwards.
 */
#include "transportsex/UsbBackend.h"

#include "transportsex/LibUsbBackend.h"

namespace Transports {

Base::SmartPtr<CUsbBackend> CUsbBackend::System() {
    static const Base::SmartPtr<CUsbBackend> system = new CLibUsbBackend();
    return system;
}

} // namespace Transports
