#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/WinTypes.h"
#include "transportsex/UsbCableHandle.h"

namespace Transports {

// Where bridge cables come from: the system's USB stack, or a fake cable in tests.
class CUsbBackend : public virtual Base::Object {
public:
    // The system's cables (udev finds them, libusb drives them), shared by the process.
    static Base::SmartPtr<CUsbBackend> System();

    // Opens the first bridge cable present, in the system's enumeration order. Null when
    // there is none (lastError ERROR_NO_MORE_ITEMS) or it cannot be opened (lastError the
    // reason, such as ERROR_ACCESS_DENIED).
    virtual Base::SmartPtr<CUsbCableHandle> OpenFirstCable(DWORD& lastError) = 0;
};

} // namespace Transports
