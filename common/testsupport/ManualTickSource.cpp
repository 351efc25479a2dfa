#include "testsupport/ManualTickSource.h"

#include <algorithm>

namespace Transports {

CManualTickSource::CManualTickSource(DWORD start) : tick_(start) {}

DWORD CManualTickSource::GetTickCount() {
    reads_.fetch_add(1);
    return tick_.load();
}

void CManualTickSource::AddListener(IListener* listener) {
    std::lock_guard<std::mutex> hold(mutex_);
    listeners_.push_back(listener);
}

// Held while the listeners are told, so a listener that is being removed is never
// called after RemoveListener returned.
void CManualTickSource::RemoveListener(IListener* listener) {
    std::lock_guard<std::mutex> hold(mutex_);
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void CManualTickSource::Set(DWORD tick) {
    tick_.store(tick);
    Notify();
}

void CManualTickSource::Advance(DWORD milliseconds) {
    tick_.fetch_add(milliseconds);
    Notify();
}

void CManualTickSource::Notify() {
    std::lock_guard<std::mutex> hold(mutex_);
    for (IListener* listener : listeners_) listener->OnTickChanged();
}

} // namespace Transports
