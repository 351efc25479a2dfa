#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "transportsex/UsbCableHandle.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace Transports {

class CFakeUsbCableHandle;

// A bridge cable for tests, without any USB: two ends, each plugged into one fake PC
// (CFakeUsbBackend). What one end writes to its OUT pipe, the other end reads from its
// IN pipe; an IN transfer takes the bytes of at most one OUT transfer, as a short
// packet ends it on a real cable. Each end has its descriptors and its faults.
//
// Like libusb, the cable completes transfers only through the handle's HandleEvents (or
// Close), on the thread that calls it; the handle's descriptor turns readable when a
// completion waits. A write towards an end that has not claimed its interface times out
// (the bytes go nowhere); bytes towards an end are dropped when it closes.
class CFakeUsbCable : public virtual Base::Object {
public:
    // Both ends plugged in, each with a bulk IN pipe 0x81 and a bulk OUT pipe 0x02.
    CFakeUsbCable();

    // The endpoints an end's interface reports on alternate setting 0.
    void SetPipes(int end, std::vector<UsbPipeInformation> pipes);
    // Unplugging fails the end's transfers with ERROR_DEVICE_NOT_CONNECTED, and the end
    // cannot be opened until it is plugged in again.
    void SetPlugged(int end, bool plugged);
    // Opening (0: succeeds) or claiming the interface fails with this code.
    void SetOpenError(int end, DWORD error);
    void SetClaimError(int end, DWORD error);
    // The end's IN transfer that is waiting now, or else its next one, fails with `error`.
    void FailNextRead(int end, DWORD error);
    // The end's next OUT transfer fails with `error`.
    void FailNextWrite(int end, DWORD error);
    // The end's IN transfer runs out of time. afterBytes: the next one that receives
    // bytes ends with them and the time-out; else the waiting one (or the next) ends
    // at once with none.
    void TimeOutNextRead(int end, bool afterBytes);

    // Handles of the end that are open now, and how many were ever opened.
    int GetOpenHandles(int end);
    int GetOpenCount(int end);
    bool IsPlugged(int end);
    // The longest OUT transfer the end has submitted.
    DWORD GetLongestWrite(int end);

private:
    friend class CFakeUsbCableHandle;
    friend class CFakeUsbBackend;

    struct ReadWaiting {
        std::uint8_t* buffer = nullptr;
        DWORD length = 0;
        CUsbCableHandle::Completion completion;
    };
    struct End {
        bool plugged = true;
        DWORD openError = ERROR_SUCCESS;
        DWORD claimError = ERROR_SUCCESS;
        std::vector<UsbPipeInformation> pipes;
        CFakeUsbCableHandle* handle = nullptr;  // the open handle, if any
        bool claimed = false;
        int openCount = 0;
        DWORD failNextRead = ERROR_SUCCESS;
        DWORD failNextWrite = ERROR_SUCCESS;
        bool timeOutNextRead = false;    // with the next bytes
        bool timeOutEmptyRead = false;   // at once, with none
        DWORD longestWrite = 0;
        bool reading = false;
        ReadWaiting read;
        std::deque<std::vector<std::uint8_t>> incoming;  // the other end's writes, unread
    };

    // Operations of the handles, under the cable's lock.
    Base::SmartPtr<CFakeUsbCableHandle> OpenLocked(int end, DWORD& error);
    DWORD ClaimLocked(int end);
    DWORD SubmitLocked(int end, std::uint8_t pipe, std::uint8_t* buffer, DWORD length,
                       CUsbCableHandle::Completion& completion);
    void CloseLocked(int end);
    // Moves bytes into the end's waiting read, if both are there.
    void PumpLocked(int end);
    void FinishReadLocked(int end, DWORD error, DWORD moved);
    const UsbPipeInformation* FindPipeLocked(int end, std::uint8_t pipe) const;

    std::mutex mutex_;
    End ends_[2];
};

} // namespace Transports
