/*
 * Turns asynchronous bulk transfers on a bridge cable into the byte-wise reads and writes a
 * channel asks for. Open finds the cable, claims it, picks the pipes and starts the first staging
 * read before it sets ready; reads and writes are refused until then. Afterwards OnDescriptorReady
 * lets the handle run OnStagingRead and OnWritePiece, which complete the operation held in read_
 * or write_, at most one of each. FailTransfer closes the device when a call meets a hard failure,
 * and closing_ stops completions that run during a close from submitting more.
 */
#include "transportsex/UsbCableDevice.h"

#include "base/CLog.h"
#include "base/ScopeLock.h"
#include "platform/LastError.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Transports {

namespace {

constexpr unsigned LogLevel = 256;

void Complete(OVERLAPPED* op, DWORD error, DWORD moved) {
    if (op != nullptr)
        op->Complete(error, moved);
}

} // namespace

CUsbCableDevice::CUsbCableDevice() : CUsbCableDevice(CUsbBackend::System()) {}

// The staging buffer gets its full size here and is not resized later, so the pointer given to
// SubmitBulk stays valid while a read is in flight.
CUsbCableDevice::CUsbCableDevice(Base::SmartPtr<CUsbBackend> backend)
    : backend_(backend), stagingBuffer_(StagingBytes) {}

CUsbCableDevice::~CUsbCableDevice() {
    // Transfer completions capture this, so the handle must run the last of them while the members
    // still exist.
    if (fileHandle)
        Close();
}

// ---------------------------------------------------------------------------------
// Opening and closing

int CUsbCableDevice::Open() {
    Base::ScopeLock hold(&lock);
    if (ready.load())
        return 1;
    DWORD error = ERROR_SUCCESS;
    const int found = FindDevice(error);
    lastFindError_ = error;
    return found && InitializeWinUsb() ? 1 : 0;
}

int CUsbCableDevice::IsReady() { return ready.load(); }

int CUsbCableDevice::FindDevice(DWORD& lastError) {
    lastError = ERROR_SUCCESS;
    fileHandle = nullptr;
    Base::SmartPtr<CUsbCableHandle> handle = backend_->OpenFirstCable(lastError);
    if (handle.IsNull())
        return 0;
    fileHandle = handle;
    return 1;
}

// The pipe policies of the cable are part of every transfer here: each carries the 5 s
// pipe time-out, a short packet ends a read (which the staging read needs), and an open
// device node keeps the kernel from suspending the cable.
int CUsbCableDevice::InitializeWinUsb() {
    if (fileHandle.IsNull() || fileHandle->ClaimInterface() != ERROR_SUCCESS)
        return FailInitialize();
    winUsbInitialized = 1;
    std::vector<UsbPipeInformation> pipes;
    if (fileHandle->QueryPipes(0, pipes) != ERROR_SUCCESS || !SelectPipes(pipes, inPipe, outPipe))
        return FailInitialize();
    staged_.clear();
    stagedOffset_ = 0;
    stagingError_ = ERROR_SUCCESS;
    if (StartStagingRead() != ERROR_SUCCESS)
        return FailInitialize();
    // Set last, because ReadAsync counts on a staging read being in flight once ready is set.
    ready = 1;
    return 1;
}

int CUsbCableDevice::FailInitialize() {
    if (fileHandle) {
        closing_ = true;
        fileHandle->Close();
        closing_ = false;
    }
    fileHandle = nullptr;
    winUsbInitialized = 0;
    inPipe = 0;
    outPipe = 0;
    ready = 0;
    return 0;
}

// Both results are 0 unless both pipes are found. For an interrupt pipe 0x81 followed by bulk
// pipes 0x82, 0x83 and 0x02, the first is skipped for its type, 0x82 becomes the IN pipe, 0x83 is
// passed over and 0x02 becomes the OUT pipe.
bool CUsbCableDevice::SelectPipes(const std::vector<UsbPipeInformation>& pipes, std::uint8_t& in, std::uint8_t& out) {
    bool haveIn = false;
    bool haveOut = false;
    in = 0;
    out = 0;
    for (const UsbPipeInformation& pipe : pipes) {
        if (pipe.pipeType != UsbdPipeTypeBulk)
            continue;
        if (pipe.IsIn() && !haveIn) {
            in = pipe.pipeId;
            haveIn = true;
        } else if (!pipe.IsIn() && !haveOut) {
            out = pipe.pipeId;
            haveOut = true;
        }
        if (haveIn && haveOut)
            return true;
    }
    in = 0;
    out = 0;
    return false;
}

int CUsbCableDevice::Close() {
    Base::ScopeLock hold(&lock);
    Base::CLog::Instance().Write(LogLevel, u"%s", u"CUsbCableDevice - shutdown...");
    ready = 0;
    if (fileHandle) {
        // The cancelled transfers complete in here; nothing may start a new one.
        closing_ = true;
        fileHandle->Close();
        closing_ = false;
    }
    // OnStagingRead returns early while closing_ is set, so a waiting read is still in its slot
    // and is ended here. A write in flight has normally been completed by OnWritePiece already,
    // which leaves an empty slot. Emptying a slot as its operation is taken keeps that operation
    // from being completed twice.
    Complete(std::exchange(read_, PendingRead{}).op, ERROR_OPERATION_ABORTED, 0);
    Complete(std::exchange(write_, PendingWrite{}).op, ERROR_OPERATION_ABORTED, 0);
    fileHandle = nullptr;
    winUsbInitialized = 0;
    stagingInFlight_ = false;
    staged_.clear();
    stagedOffset_ = 0;
    stagingError_ = ERROR_SUCCESS;
    return 0;
}

// A transfer that cannot go on: its code is logged, and the device is closed.
int CUsbCableDevice::FailTransfer(TransferKind kind, DWORD error) {
    const int code = static_cast<int>(error);
    switch (kind) {
    case TransferKind::Write:
        Base::CLog::Instance().Write(LogLevel, u"WinUSB - bad write async result (%d)", code);
        break;
    case TransferKind::Read:
        Base::CLog::Instance().Write(LogLevel, u"WinUSB - bad read async result (%d)", code);
        break;
    case TransferKind::Result:
        Base::CLog::Instance().Write(LogLevel, u"WinUSB - bad async result (%d)", code);
        break;
    }
    // This also ends an operation waiting in the other direction, so a failed read takes a pending
    // write down with it.
    Close();
    return Failed;
}

// ---------------------------------------------------------------------------------
// Reading: one staging read in flight, the channel's reads served from its bytes

DWORD CUsbCableDevice::StartStagingRead() {
    // Success here can mean that nothing had to be started, so callers may ask without checking
    // for a read in flight.
    if (stagingInFlight_ || closing_ || fileHandle.IsNull())
        return ERROR_SUCCESS;
    const DWORD error = fileHandle->SubmitBulk(inPipe, stagingBuffer_.data(), StagingBytes, PipeTransferTimeoutMs,
                                               [this](DWORD e, DWORD moved) { OnStagingRead(e, moved); });
    if (error == ERROR_SUCCESS)
        stagingInFlight_ = true;
    return error;
}

void CUsbCableDevice::OnStagingRead(DWORD error, DWORD moved) {
    stagingInFlight_ = false;
    if (moved > 0) {
        staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(stagedOffset_));
        stagedOffset_ = 0;
        staged_.insert(staged_.end(), stagingBuffer_.data(), stagingBuffer_.data() + std::min(moved, StagingBytes));
    }
    if (closing_)
        return;
    if (error == ERROR_SEM_TIMEOUT && moved == 0) {
        // Nothing arrived within the pipe time-out: a waiting read reports it.
        Complete(std::exchange(read_, PendingRead{}).op, ERROR_SEM_TIMEOUT, 0);
    } else if (error != ERROR_SUCCESS && error != ERROR_SEM_TIMEOUT) {
        stagingError_ = error;
    }
    ServeWaitingRead();
    // Reading pauses while 64 KiB or more wait unread, and ReadAsync resumes it once the channel
    // has drained enough. A read started at 65,535 unread bytes can add 65,536, so at most 131,071
    // bytes are ever held.
    if (stagingError_ == ERROR_SUCCESS && Unread() < StagingBytes) {
        const DWORD started = StartStagingRead();
        if (started != ERROR_SUCCESS) {
            stagingError_ = started;
            ServeWaitingRead();
        }
    }
}

DWORD CUsbCableDevice::TakeStaged(std::uint8_t* buffer, DWORD length) {
    const DWORD n = std::min(length, Unread());
    if (n > 0)
        std::memcpy(buffer, staged_.data() + stagedOffset_, n);
    stagedOffset_ += n;
    if (stagedOffset_ == staged_.size()) {
        staged_.clear();
        stagedOffset_ = 0;
    }
    return n;
}

// Bytes first: what arrived before a failure is still delivered.
void CUsbCableDevice::ServeWaitingRead() {
    if (read_.op == nullptr)
        return;
    if (Unread() > 0) {
        const DWORD n = TakeStaged(read_.buffer, read_.length);
        Complete(std::exchange(read_, PendingRead{}).op, ERROR_SUCCESS, n);
    } else if (stagingError_ != ERROR_SUCCESS) {
        Complete(std::exchange(read_, PendingRead{}).op, stagingError_, 0);
    }
}

int CUsbCableDevice::ReadAsync(void* buffer, DWORD length, DWORD* transferred, OVERLAPPED* overlapped) {
    if (!ready.load() || overlapped == nullptr || read_.op != nullptr)
        return Failed;
    if (Unread() > 0 || length == 0) {
        const DWORD n = TakeStaged(static_cast<std::uint8_t*>(buffer), length);
        if (transferred != nullptr)
            *transferred = n;
        overlapped->Complete(ERROR_SUCCESS, n);
        // This read has already been answered, so a failure to restart is kept in stagingError_
        // and reported by a later read, after the remaining bytes.
        if (stagingError_ == ERROR_SUCCESS && Unread() < StagingBytes)
            stagingError_ = StartStagingRead();
        return Done;
    }
    if (stagingError_ != ERROR_SUCCESS)
        return FailTransfer(TransferKind::Read, stagingError_);
    // With nothing unread and no error stored, a staging read is in flight, and its completion
    // will serve this operation.
    overlapped->MarkPending();
    read_ = PendingRead{overlapped, static_cast<std::uint8_t*>(buffer), length};
    return Pending;
}

int CUsbCableDevice::GetAsyncResult(OVERLAPPED* overlapped, DWORD* transferred) {
    const int result = CBaseDevice::GetAsyncResult(overlapped, transferred);
    // A result other than Failed is passed on and leaves the device open.
    if (result == Failed)
        return FailTransfer(TransferKind::Result, overlapped != nullptr ? overlapped->error.load() : ERROR_INVALID_PARAMETER);
    return result;
}

// ---------------------------------------------------------------------------------
// Writing: pieces of at most 1 MiB, one after the other

int CUsbCableDevice::WriteAsync(const void* buffer, DWORD length, DWORD* transferred, OVERLAPPED* overlapped) {
    if (!ready.load() || overlapped == nullptr || write_.op != nullptr)
        return Failed;
    if (length == 0) {
        if (transferred != nullptr)
            *transferred = 0;
        overlapped->Complete(ERROR_SUCCESS, 0);
        return Done;
    }
    overlapped->MarkPending();
    write_ = PendingWrite{overlapped, static_cast<const std::uint8_t*>(buffer), length, 0};
    const DWORD error = StartWritePiece();
    if (error != ERROR_SUCCESS) {
        // Emptied before FailTransfer, so Close does not complete this operation as well; the
        // caller learns of the failure from the return value.
        write_ = PendingWrite{};
        return FailTransfer(TransferKind::Write, error);
    }
    return Pending;
}

DWORD CUsbCableDevice::StartWritePiece() {
    // A write of 2.5 MiB goes out as pieces of 1 MiB, 1 MiB and 0.5 MiB, each submitted from the
    // completion of the one before.
    const DWORD piece = std::min(write_.length - write_.sent, MaxWritePiece);
    // The backend only reads an OUT buffer.
    auto* data = const_cast<std::uint8_t*>(write_.buffer + write_.sent);
    return fileHandle->SubmitBulk(outPipe, data, piece, PipeTransferTimeoutMs,
                                  [this](DWORD e, DWORD moved) { OnWritePiece(e, moved); });
}

// A write ends when its last piece is through, or with the first piece that timed out
// or failed; the count is what went out until then.
void CUsbCableDevice::OnWritePiece(DWORD error, DWORD moved) {
    write_.sent += std::min(moved, write_.length - write_.sent);
    if (error == ERROR_SUCCESS && write_.sent < write_.length && !closing_) {
        // A piece that succeeds without moving a byte counts as a device failure, since
        // resubmitting it could go on forever.
        error = moved > 0 ? StartWritePiece() : ERROR_GEN_FAILURE;
        if (error == ERROR_SUCCESS)
            return;
    }
    // Copied first, because the exchange below resets write_ and the order in which arguments are
    // evaluated is not fixed.
    const DWORD sent = write_.sent;
    Complete(std::exchange(write_, PendingWrite{}).op, error, sent);
}

// ---------------------------------------------------------------------------------
// Waiting

void CUsbCableDevice::GetWaitDescriptors(std::vector<Platform::CEvent::WaitFd>& fds) {
    if (fileHandle)
        fileHandle->GetWaitDescriptors(fds);
}

// HandleEvents runs whatever has finished, so it does not matter which descriptor became ready.
void CUsbCableDevice::OnDescriptorReady(const Platform::CEvent::WaitFd& /*fd*/) {
    if (fileHandle)
        fileHandle->HandleEvents();
}

} // namespace Transports
