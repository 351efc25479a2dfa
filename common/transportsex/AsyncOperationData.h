#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "platform/Event.h"
#include "transportsex/Overlapped.h"

#include <cstdint>

namespace Transports {

// One overlapped read or write of a channel's I/O thread: the operation's event (which
// the device signals when the operation has finished) and a 32-byte aligned buffer that
// is only ever replaced by a larger one, so steady traffic does not allocate per frame.
// Used by the I/O thread alone.
class CAsyncOperationData : public virtual Base::Object {
public:
    // The event is auto-reset and starts unsignalled; it is null when the system has no
    // event left.
    CAsyncOperationData();
    ~CAsyncOperationData() override;
    CAsyncOperationData(const CAsyncOperationData&) = delete;
    CAsyncOperationData& operator=(const CAsyncOperationData&) = delete;

    // Makes buffer hold at least size bytes. A buffer that is too small is freed first
    // and a block of exactly size bytes takes its place; false (and no buffer) when that
    // block cannot be allocated.
    bool EnsureCapacity(std::uint32_t size);
    // Frees a buffer larger than `limit` bytes, so that one large frame does not keep
    // its memory for the channel's life.
    void ReleaseIfLarger(std::uint32_t limit);
    // Clears the counters and flags for a new operation of `total` bytes.
    void Begin(std::uint32_t total);

    int completedAtOnce = 0;   // the device finished at once; `transferred` is valid
    int inProgress = 0;        // the operation is outstanding and not yet taken
    Base::SmartPtr<Platform::CEvent> event;
    OVERLAPPED overlapped{event.get()};  // the device's record of the operation; signals `event`
    std::uint8_t* buffer = nullptr;
    std::uint32_t wanted = 0;       // bytes the operation moves in total
    std::uint32_t transferred = 0;  // bytes of the latest device call
    std::uint32_t done = 0;         // bytes moved so far
    std::uint32_t capacity = 0;     // size of buffer
};

} // namespace Transports
