#pragma once
// One endpoint of the cable's interface, as its descriptor states it.
#include "base/WinTypes.h"

#include <cstdint>

namespace Transports {

// Transfer type of an endpoint: the low two bits of its descriptor's attributes.
enum UsbPipeType : std::uint8_t {
    UsbdPipeTypeControl = 0,
    UsbdPipeTypeIsochronous = 1,
    UsbdPipeTypeBulk = 2,
    UsbdPipeTypeInterrupt = 3,
};

struct UsbPipeInformation {
    UsbPipeType pipeType = UsbdPipeTypeBulk;
    std::uint8_t pipeId = 0;  // endpoint address; bit 7 set for an IN pipe
    std::uint16_t maximumPacketSize = 512;
    std::uint8_t interval = 0;

    bool IsIn() const { return (pipeId & 0x80) != 0; }
};

// Win32 codes that only the cable speaks.
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;  // no cable is present

} // namespace Transports
