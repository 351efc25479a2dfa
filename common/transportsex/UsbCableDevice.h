#pragma once
#include "base/Lock.h"
#include "base/SmartPtr.h"
#include "transportsex/BaseDevice.h"
#include "transportsex/UsbBackend.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Transports {

// The bridge cable as a channel's device: the first cable the backend finds, its first
// bulk IN and first bulk OUT pipe on alternate setting 0.
//
// USB moves whole packets, so a read cannot simply ask for the 12 bytes of a frame
// header: one 64 KiB read is kept in flight into a staging buffer, and the channel's
// reads are served from what it received. Writes go out in pieces of at most 1 MiB,
// one after the other. Every transfer has the 5 s pipe time-out; a read that runs out
// of time after receiving bytes delivers them, one that received nothing reports the
// time-out. A transfer that fails otherwise logs its Win32 code and closes the device,
// which the channel then opens again.
//
// Everything runs on the channel's I/O thread: the backend completes transfers inside
// OnDescriptorReady. Open and Close take the device's lock.
class CUsbCableDevice : public CBaseDevice {
public:
    static constexpr DWORD PipeTransferTimeoutMs = 5000;
    static constexpr DWORD StagingBytes = 64 * 1024;
    static constexpr DWORD MaxWritePiece = 1024 * 1024;

    // Over the system's cables.
    CUsbCableDevice();
    explicit CUsbCableDevice(Base::SmartPtr<CUsbBackend> backend);
    // Closes the cable if it is open.
    ~CUsbCableDevice() override;
    CUsbCableDevice(const CUsbCableDevice&) = delete;
    CUsbCableDevice& operator=(const CUsbCableDevice&) = delete;

    // 1 when the cable is open and its pipes are set up, at once when it already was.
    // Quietly 0 when there is no cable.
    int Open() override;
    int IsReady() override;
    // Logs "CUsbCableDevice - shutdown...", cancels the transfers (the operations they
    // served fail) and lets go of the cable.
    int Close() override;
    // Failed at once, without a log line, while the cable is not ready.
    int WriteAsync(const void* buffer, DWORD length, DWORD* transferred, OVERLAPPED* overlapped) override;
    int ReadAsync(void* buffer, DWORD length, DWORD* transferred, OVERLAPPED* overlapped) override;
    int GetAsyncResult(OVERLAPPED* overlapped, DWORD* transferred) override;
    void GetWaitDescriptors(std::vector<Platform::CEvent::WaitFd>& fds) override;
    void OnDescriptorReady(const Platform::CEvent::WaitFd& fd) override;

    // The first bulk IN and the first bulk OUT pipe among `pipes`, in order; false when
    // either is missing.
    static bool SelectPipes(const std::vector<UsbPipeInformation>& pipes, std::uint8_t& in, std::uint8_t& out);

    // The pipes in use (0 while none), and why the latest search found no cable.
    std::uint8_t GetInPipe() const { return inPipe; }
    std::uint8_t GetOutPipe() const { return outPipe; }
    DWORD GetLastFindError() const { return lastFindError_.load(); }

private:
    struct PendingRead {
        OVERLAPPED* op = nullptr;
        std::uint8_t* buffer = nullptr;
        DWORD length = 0;
    };
    struct PendingWrite {
        OVERLAPPED* op = nullptr;
        const std::uint8_t* buffer = nullptr;
        DWORD length = 0;
        DWORD sent = 0;
    };

    int FindDevice(DWORD& lastError);
    int InitializeWinUsb();
    int FailInitialize();
    enum class TransferKind { Write, Read, Result };
    int FailTransfer(TransferKind kind, DWORD error);

    DWORD StartStagingRead();
    void OnStagingRead(DWORD error, DWORD moved);
    DWORD Unread() const { return static_cast<DWORD>(staged_.size() - stagedOffset_); }
    DWORD TakeStaged(std::uint8_t* buffer, DWORD length);
    void ServeWaitingRead();
    DWORD StartWritePiece();
    void OnWritePiece(DWORD error, DWORD moved);

    Base::SmartPtr<CUsbBackend> backend_;
    Base::SmartPtr<CUsbCableHandle> fileHandle;  // the opened cable; null while closed
    int winUsbInitialized = 0;                   // its interface is claimed
    std::uint8_t inPipe = 0;
    std::uint8_t outPipe = 0;
    std::atomic<int> ready{0};
    Base::Lock lock;
    std::atomic<DWORD> lastFindError_{0};

    std::vector<std::uint8_t> stagingBuffer_;  // target of the read in flight
    std::vector<std::uint8_t> staged_;         // received and not yet read, from stagedOffset_
    std::size_t stagedOffset_ = 0;
    bool stagingInFlight_ = false;
    DWORD stagingError_ = 0;  // a failed staging read, for the next channel read
    bool closing_ = false;
    PendingRead read_;
    PendingWrite write_;
};

} // namespace Transports
