#pragma once
#include "base/SmartPtr.h"
#include "testsupport/FakeUsbCable.h"
#include "transportsex/UsbCableHandle.h"

#include <vector>

namespace Transports {

// One end of a fake cable, opened (see CFakeUsbCable). Its descriptor is an eventfd that
// is readable while completions wait for HandleEvents.
class CFakeUsbCableHandle : public CUsbCableHandle {
public:
    ~CFakeUsbCableHandle() override;
    CFakeUsbCableHandle(const CFakeUsbCableHandle&) = delete;
    CFakeUsbCableHandle& operator=(const CFakeUsbCableHandle&) = delete;

    DWORD ClaimInterface() override;
    DWORD QueryPipes(std::uint8_t alternate, std::vector<UsbPipeInformation>& pipes) override;
    DWORD SubmitBulk(std::uint8_t pipe, std::uint8_t* buffer, DWORD length, DWORD timeoutMs,
                     Completion completion) override;
    void GetWaitDescriptors(std::vector<Platform::CEvent::WaitFd>& fds) override;
    void HandleEvents() override;
    void Close() override;

private:
    friend class CFakeUsbCable;
    struct Finished {
        Completion completion;
        DWORD error;
        DWORD moved;
    };

    CFakeUsbCableHandle(Base::SmartPtr<CFakeUsbCable> cable, int end);
    // Under the cable's lock: a completion to run at the next HandleEvents.
    void PostLocked(Completion completion, DWORD error, DWORD moved);
    std::vector<Finished> TakeFinishedLocked();
    static void Run(std::vector<Finished>& finished);

    Base::SmartPtr<CFakeUsbCable> cable_;
    const int end_;
    int eventFd_;
    bool closed_ = false;
    std::vector<Finished> finished_;  // guarded by the cable's lock
};

} // namespace Transports
