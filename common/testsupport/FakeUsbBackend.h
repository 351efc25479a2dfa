#pragma once
#include "base/SmartPtr.h"
#include "testsupport/FakeUsbCable.h"
#include "transportsex/UsbBackend.h"

#include <mutex>
#include <utility>
#include <vector>

namespace Transports {

// A fake PC's USB ports, for tests: the cable ends plugged into it, in the order a
// system would enumerate them.
class CFakeUsbBackend : public CUsbBackend {
public:
    using Pair = std::pair<Base::SmartPtr<CFakeUsbBackend>, Base::SmartPtr<CFakeUsbBackend>>;
    // Two PCs joined by `cable`: end 0 in the first, end 1 in the second.
    static Pair CreatePair(Base::SmartPtr<CFakeUsbCable> cable);

    // Adds an end of a cable to this PC, after the ends already there.
    void Plug(Base::SmartPtr<CFakeUsbCable> cable, int end);

    // The first end that is plugged in: opened, or refused with its open error.
    Base::SmartPtr<CUsbCableHandle> OpenFirstCable(DWORD& lastError) override;

private:
    std::mutex mutex_;
    std::vector<std::pair<Base::SmartPtr<CFakeUsbCable>, int>> ends_;
};

} // namespace Transports
