/*
 * Keeps one block for reuse across operations: callers size it with EnsureCapacity, set the
 * counters with Begin, and trim it with ReleaseIfLarger.
 */
#include "transportsex/AsyncOperationData.h"

#include <cstdlib>

namespace Transports {

namespace {
constexpr std::size_t Alignment = 32;
}

CAsyncOperationData::CAsyncOperationData() : event(Platform::CEvent::Create(false, false)) {}

CAsyncOperationData::~CAsyncOperationData() { std::free(buffer); }

bool CAsyncOperationData::EnsureCapacity(std::uint32_t size) {
    if (buffer != nullptr && capacity >= size)
        return true;
    // The old bytes are not carried over; ReadLargeBodyWhole copies them out before it asks for
    // more.
    std::free(buffer);
    capacity = 0;
    // aligned_alloc wants a multiple of the alignment; the capacity stays the size asked.
    const std::size_t rounded = (static_cast<std::size_t>(size) + Alignment - 1) / Alignment * Alignment;
    // A size of 100 takes 128 bytes, and 0 still takes 32, so success leaves a non-null buffer.
    buffer = static_cast<std::uint8_t*>(std::aligned_alloc(Alignment, rounded == 0 ? Alignment : rounded));
    if (buffer == nullptr)
        return false;
    capacity = size;
    return true;
}

void CAsyncOperationData::ReleaseIfLarger(std::uint32_t limit) {
    if (capacity <= limit)
        return;
    std::free(buffer);
    buffer = nullptr;
    capacity = 0;
}

// Leaves the event alone: an earlier signal stays until the caller resets it.
void CAsyncOperationData::Begin(std::uint32_t total) {
    wanted = total;
    completedAtOnce = 0;
    inProgress = 0;
    transferred = 0;
    done = 0;
}

} // namespace Transports
