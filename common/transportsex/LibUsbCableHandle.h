#pragma once
#include "transportsex/UsbCableHandle.h"

#include <set>

struct libusb_context;
struct libusb_device_handle;
struct libusb_transfer;

namespace Transports {

// A cable opened through its device node and driven by libusb. Each handle has a libusb
// context of its own, so HandleEvents runs the completions of this cable only, on the
// thread of the device that owns it; the context's descriptors (the device node and
// libusb's timer) are what that thread waits on. A kernel driver that holds the
// interface is detached while the program uses it and attached again afterwards.
class CLibUsbCableHandle : public CUsbCableHandle {
public:
    // Takes ownership of the opened device node.
    explicit CLibUsbCableHandle(int fd);
    ~CLibUsbCableHandle() override;
    CLibUsbCableHandle(const CLibUsbCableHandle&) = delete;
    CLibUsbCableHandle& operator=(const CLibUsbCableHandle&) = delete;

    DWORD ClaimInterface() override;
    DWORD QueryPipes(std::uint8_t alternate, std::vector<UsbPipeInformation>& pipes) override;
    // OUT transfers whose length is a multiple of the packet size end with a
    // zero-length packet, so the reading side's transfer ends with them.
    DWORD SubmitBulk(std::uint8_t pipe, std::uint8_t* buffer, DWORD length, DWORD timeoutMs,
                     Completion completion) override;
    void GetWaitDescriptors(std::vector<Platform::CEvent::WaitFd>& fds) override;
    void HandleEvents() override;
    void Close() override;

private:
    struct Transfer;
    static void OnTransferDone(libusb_transfer* transfer);
    // Waits for the completions of cancelled transfers; false when they did not come.
    bool DrainCancelled();

    int fd_;
    libusb_context* context_ = nullptr;
    libusb_device_handle* device_ = nullptr;
    int interfaceNumber_ = -1;
    std::vector<Platform::CEvent::WaitFd> pollFds_;
    std::set<libusb_transfer*> inFlight_;
};

} // namespace Transports
