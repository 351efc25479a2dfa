#pragma once
#include "transportsex/UsbBackend.h"

#include <string>

namespace Transports {

// The system's bridge cables. udev finds them: the cable rule shipped with the program
// (packaging/udev) marks every bridge cable it knows by vendor and product id with the
// property below and lets the desktop user open it, so a new cable model needs a line
// in the rule and nothing here. libusb then drives the opened device node.
//
// Where there is no USB at all, or no marked cable, nothing is found and nothing is
// said: the channel simply keeps looking.
class CLibUsbBackend : public CUsbBackend {
public:
    // The udev property that marks a bridge cable, with the value "1".
    static constexpr const char* CableProperty = "QUOLVEX_BRIDGE_CABLE";

    Base::SmartPtr<CUsbCableHandle> OpenFirstCable(DWORD& lastError) override;

private:
    // The device node of the first marked cable in udev's order, or empty.
    static std::string FindFirstCableNode();
};

} // namespace Transports
