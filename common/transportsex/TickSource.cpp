#include "transportsex/TickSource.h"

#include <chrono>
#include <cstdint>

namespace Transports {

Base::SmartPtr<CTickSource> CTickSource::System() {
    static const Base::SmartPtr<CTickSource> system = new CTickSource();
    return system;
}

DWORD CTickSource::GetTickCount() {
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count());
}

void CTickSource::AddListener(IListener* /*listener*/) {}

void CTickSource::RemoveListener(IListener* /*listener*/) {}

DWORD CTickSource::Elapsed(DWORD later, DWORD earlier) {
    const auto difference = static_cast<std::int32_t>(later - earlier);
    // The magnitude of INT32_MIN does not fit an int32, but it does fit a DWORD.
    return difference < 0 ? static_cast<DWORD>(0) - static_cast<DWORD>(difference) : static_cast<DWORD>(difference);
}

} // namespace Transports
