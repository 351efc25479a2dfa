/*
 * Opens fake cables for one simulated PC, going through its ends in the order they were added. The
 * backend's lock is taken before the cable's.
 */
#include "testsupport/FakeUsbBackend.h"

#include "testsupport/FakeUsbCableHandle.h"

namespace Transports {

CFakeUsbBackend::Pair CFakeUsbBackend::CreatePair(Base::SmartPtr<CFakeUsbCable> cable) {
    Pair pair{new CFakeUsbBackend(), new CFakeUsbBackend()};
    pair.first->Plug(cable, 0);
    pair.second->Plug(cable, 1);
    return pair;
}

void CFakeUsbBackend::Plug(Base::SmartPtr<CFakeUsbCable> cable, int end) {
    std::lock_guard<std::mutex> hold(mutex_);
    ends_.emplace_back(cable, end);
}

Base::SmartPtr<CUsbCableHandle> CFakeUsbBackend::OpenFirstCable(DWORD& lastError) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (auto& [cable, end] : ends_) {
        std::lock_guard<std::mutex> cableHold(cable->mutex_);
        if (!cable->ends_[end].plugged)
            continue;
        // OpenLocked relies on the cable lock taken above. A refusal ends the search too: null
        // goes back with the error, and later ends are not tried.
        Base::SmartPtr<CFakeUsbCableHandle> handle = cable->OpenLocked(end, lastError);
        return handle.get();
    }
    lastError = ERROR_NO_MORE_ITEMS;
    return nullptr;
}

} // namespace Transports
