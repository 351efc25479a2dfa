#pragma once
#include "base/Object.h"
#include "base/WinTypes.h"
#include "platform/Event.h"
#include "platform/LastError.h"
#include "transportsex/UsbPipeInformation.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Transports {

// One opened bridge cable, as a backend (the system's USB stack, or the fake cable of
// the tests) gives it to the cable device. Transfers are asynchronous: a completion
// runs only inside HandleEvents (or Close), on the thread that calls it, so the device
// that owns the handle sees every outcome on its own thread. Errors are Win32 codes:
// ERROR_SEM_TIMEOUT for a transfer that ran out of time (it may still have moved
// bytes), ERROR_OPERATION_ABORTED for one cancelled by Close, ERROR_GEN_FAILURE for a
// device failure, ERROR_DEVICE_NOT_CONNECTED once the cable is gone.
class CUsbCableHandle : public virtual Base::Object {
public:
    // The outcome of one transfer: a Win32 code and the bytes moved.
    using Completion = std::function<void(DWORD error, DWORD transferred)>;

    // Takes the cable's first interface for this program. ERROR_SUCCESS or the code.
    virtual DWORD ClaimInterface() = 0;
    // The endpoints of alternate setting `alternate` of the claimed interface, in
    // descriptor order. ERROR_SUCCESS or the code.
    virtual DWORD QueryPipes(std::uint8_t alternate, std::vector<UsbPipeInformation>& pipes) = 0;
    // Starts a bulk transfer of `length` bytes on the pipe (IN reads into buffer, OUT
    // writes from it); the buffer must stay valid until the completion has run.
    // ERROR_SUCCESS when started; otherwise the code, and the completion never runs.
    virtual DWORD SubmitBulk(std::uint8_t pipe, std::uint8_t* buffer, DWORD length, DWORD timeoutMs,
                             Completion completion) = 0;
    // Descriptors that become ready when a completion is waiting for HandleEvents.
    virtual void GetWaitDescriptors(std::vector<Platform::CEvent::WaitFd>& fds) = 0;
    // Runs the completions of the transfers that have finished, without waiting.
    virtual void HandleEvents() = 0;
    // Cancels every transfer and runs their completions before returning, then lets go
    // of the interface and the cable. Nothing runs afterwards; a closed handle refuses
    // new transfers.
    virtual void Close() = 0;
};

} // namespace Transports
