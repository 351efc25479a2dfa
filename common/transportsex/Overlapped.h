#pragma once
// The completion record of one asynchronous device operation. A device marks it
// running when the operation is accepted, and completes it from whichever thread
// finishes the work: the outcome and the byte count are stored first, then the
// operation's event is signalled, so the waiting I/O thread reads both after it woke.
#include "base/WinTypes.h"
#include "platform/Event.h"
#include "platform/LastError.h"

#include <atomic>

namespace Transports {

// Win32 codes that only the device layer speaks.
constexpr DWORD ERROR_SEM_TIMEOUT = 121;  // the operation ran out of time
constexpr DWORD ERROR_IO_PENDING = 997;   // the operation is still running

struct OVERLAPPED {
    explicit OVERLAPPED(Platform::CEvent* event = nullptr) : hEvent(event) {}
    OVERLAPPED(const OVERLAPPED&) = delete;
    OVERLAPPED& operator=(const OVERLAPPED&) = delete;

    void MarkPending() {
        transferred.store(0);
        error.store(ERROR_IO_PENDING);
    }
    // Stores the outcome (ERROR_SUCCESS or a Win32 error) and wakes the waiter.
    void Complete(DWORD outcome, DWORD bytes) {
        transferred.store(bytes);
        error.store(outcome);
        if (hEvent != nullptr)
            hEvent->Set();
    }

    std::atomic<DWORD> error{ERROR_SUCCESS};  // ERROR_IO_PENDING while running
    std::atomic<DWORD> transferred{0};        // bytes moved, once finished
    Platform::CEvent* hEvent;                 // owned by the operation record
};

} // namespace Transports
