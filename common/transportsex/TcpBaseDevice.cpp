#include "transportsex/TcpBaseDevice.h"

#include "base/CLog.h"
#include "platform/LastError.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Transports {

namespace {

constexpr unsigned LogLevel = 256;

void Complete(OVERLAPPED* op, DWORD error, DWORD bytes) {
    if (op != nullptr)
        op->Complete(error, bytes);
}

} // namespace

int CTcpBaseDevice::Send(const char* data, int length, int* sent) {
    std::size_t count = 0;
    if (!socket.IsOpen() || length < 0 || !socket.WaitReady(true, -1) ||
        socket.Send(data, static_cast<std::size_t>(length), count) != ERROR_SUCCESS)
        return Failed;
    if (sent != nullptr)
        *sent = static_cast<int>(count);
    return Done;
}

// Buffered bytes come first; only then does it wait for the socket.
int CTcpBaseDevice::Receive(char* buffer, int size, int* received) {
    if (!socket.IsOpen() || size < 0)
        return Failed;
    std::size_t count = 0;
    DWORD error;
    do {
        {
            std::lock_guard<std::mutex> hold(readLock_);
            socketDrained_ = false;
            error = TakeBytes(reinterpret_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(size), count);
        }
    } while (error == WSAEWOULDBLOCK && socket.WaitReady(false, -1));
    if (error != ERROR_SUCCESS)
        return Failed;
    if (received != nullptr)
        *received = static_cast<int>(count);
    return Done;
}

// Under the write lock, as no send moves bytes between the two readings.
std::uint64_t CTcpBaseDevice::GetBytesTaken() {
    std::lock_guard<std::mutex> hold(writeLock_);
    const std::size_t unacknowledged = socket.GetUnacknowledgedBytes();
    const std::uint64_t written = bytesWritten_.load();
    return written >= unacknowledged ? written - unacknowledged : 0;
}

int CTcpBaseDevice::IsReady() { return socket.IsOpen() ? 1 : 0; }

int CTcpBaseDevice::Close() {
    OVERLAPPED* read = nullptr;
    OVERLAPPED* write = nullptr;
    DWORD result;
    {
        std::scoped_lock hold(readLock_, writeLock_);
        read = std::exchange(read_.op, nullptr);
        write = std::exchange(write_.op, nullptr);
        read_ = PendingRead{};
        write_ = PendingWrite{};
        receivedStart_ = receivedEnd_ = 0;
        socketDrained_ = false;
        result = socket.Close();
    }
    Complete(read, ERROR_OPERATION_ABORTED, 0);
    Complete(write, ERROR_OPERATION_ABORTED, 0);
    return static_cast<int>(result);
}

int CTcpBaseDevice::WriteAsync(const void* buffer, DWORD length, DWORD* transferred, OVERLAPPED* overlapped) {
    if (overlapped == nullptr)
        return Failed;
    DWORD error;
    {
        std::lock_guard<std::mutex> hold(writeLock_);
        if (!socket.IsOpen() || write_.op != nullptr)
            return Failed;
        PendingWrite write{overlapped, static_cast<const std::uint8_t*>(buffer), length, 0};
        error = SendMore(write);
        if (error == WSAEWOULDBLOCK) {
            overlapped->MarkPending();
            write_ = write;
            return Pending;
        }
        if (error != ERROR_SUCCESS)
            socket.Shutdown();
    }
    if (error != ERROR_SUCCESS) {
        Base::CLog::Instance().Write(LogLevel, u"TcpDevice - write failed: %s", Platform::DescribeWin32Error(error));
        return Failed;
    }
    if (transferred != nullptr)
        *transferred = length;
    overlapped->Complete(ERROR_SUCCESS, length);
    return Done;
}

int CTcpBaseDevice::ReadAsync(void* buffer, DWORD length, DWORD* transferred, OVERLAPPED* overlapped) {
    if (overlapped == nullptr)
        return Failed;
    std::size_t count = 0;
    DWORD error;
    {
        std::lock_guard<std::mutex> hold(readLock_);
        if (!socket.IsOpen() || read_.op != nullptr)
            return Failed;
        error = TakeBytes(static_cast<std::uint8_t*>(buffer), length, count);
        if (error == WSAEWOULDBLOCK) {
            overlapped->MarkPending();
            read_ = PendingRead{overlapped, static_cast<std::uint8_t*>(buffer), length};
            return Pending;
        }
    }
    if (error == ERROR_SUCCESS && (count > 0 || length == 0)) {
        if (transferred != nullptr)
            *transferred = static_cast<DWORD>(count);
        overlapped->Complete(ERROR_SUCCESS, static_cast<DWORD>(count));
        return Done;
    }
    LogReadFailure(error);
    Close();
    return Failed;
}

DWORD CTcpBaseDevice::TakeBytes(std::uint8_t* buffer, std::size_t length, std::size_t& count) {
    count = 0;
    if (length == 0)
        return ERROR_SUCCESS;
    if (receivedStart_ == receivedEnd_) {
        if (socketDrained_)
            return WSAEWOULDBLOCK;
        if (length >= ReceiveBufferBytes) {
            const DWORD error = socket.Receive(buffer, length, count);
            socketDrained_ = error == WSAEWOULDBLOCK || (error == ERROR_SUCCESS && count < length);
            return error;
        }
        if (received_.empty())
            received_.resize(ReceiveBufferBytes);
        std::size_t got = 0;
        const DWORD error = socket.Receive(received_.data(), received_.size(), got);
        socketDrained_ = error == WSAEWOULDBLOCK || (error == ERROR_SUCCESS && got < received_.size());
        if (error != ERROR_SUCCESS || got == 0)
            return error;
        receivedStart_ = 0;
        receivedEnd_ = got;
    }
    count = std::min(length, receivedEnd_ - receivedStart_);
    std::memcpy(buffer, received_.data() + receivedStart_, count);
    receivedStart_ += count;
    return ERROR_SUCCESS;
}

void CTcpBaseDevice::LogReadFailure(DWORD error) {
    if (error == ERROR_SUCCESS)
        Base::CLog::Instance().Write(LogLevel, u"%s", u"TcpDevice - read 0 bytes");
    else
        Base::CLog::Instance().Write(LogLevel, u"TcpDevice - read failed: %s", Platform::DescribeWin32Error(error));
}

int CTcpBaseDevice::GetAsyncResult(OVERLAPPED* overlapped, DWORD* transferred) {
    const int result = CBaseDevice::GetAsyncResult(overlapped, transferred);
    if (result == Failed) {
        Base::CLog::Instance().Write(LogLevel, u"TcpDevice - async operation failed: %s",
                                     Platform::DescribeWin32Error(overlapped != nullptr ? overlapped->error.load() : 0));
        Close();
    }
    return result;
}

void CTcpBaseDevice::GetWaitDescriptors(std::vector<Platform::CEvent::WaitFd>& fds) {
    {
        std::lock_guard<std::mutex> hold(readLock_);
        if (read_.op != nullptr)
            fds.push_back({socket.GetDescriptor(), false});
    }
    std::lock_guard<std::mutex> hold(writeLock_);
    if (write_.op != nullptr)
        fds.push_back({socket.GetDescriptor(), true});
}

void CTcpBaseDevice::OnDescriptorReady(const Platform::CEvent::WaitFd& fd) {
    if (fd.fd != socket.GetDescriptor())
        return;
    if (fd.forWriting)
        ContinueWrite();
    else
        ContinueRead();
}

DWORD CTcpBaseDevice::SendMore(PendingWrite& write) {
    while (write.sent < write.length) {
        std::size_t count = 0;
        const DWORD error = socket.Send(write.buffer + write.sent, write.length - write.sent, count);
        if (error != ERROR_SUCCESS)
            return error;
        write.sent += count;
        bytesWritten_ += count;
    }
    return ERROR_SUCCESS;
}

void CTcpBaseDevice::ContinueRead() {
    OVERLAPPED* op = nullptr;
    std::size_t count = 0;
    DWORD error;
    {
        std::lock_guard<std::mutex> hold(readLock_);
        if (read_.op == nullptr)
            return;
        socketDrained_ = false;  // the descriptor says there is something to read
        error = TakeBytes(read_.buffer, read_.length, count);
        if (error == WSAEWOULDBLOCK)
            return;
        op = std::exchange(read_.op, nullptr);
    }
    if (error == ERROR_SUCCESS && count > 0) {
        Complete(op, ERROR_SUCCESS, static_cast<DWORD>(count));
        return;
    }
    LogReadFailure(error);
    FailConnection(op, error == ERROR_SUCCESS ? ERROR_HANDLE_EOF : error);
}

void CTcpBaseDevice::ContinueWrite() {
    OVERLAPPED* op = nullptr;
    DWORD error;
    DWORD length;
    {
        std::lock_guard<std::mutex> hold(writeLock_);
        if (write_.op == nullptr)
            return;
        error = SendMore(write_);
        if (error == WSAEWOULDBLOCK)
            return;
        op = std::exchange(write_.op, nullptr);
        length = static_cast<DWORD>(write_.length);
    }
    if (error == ERROR_SUCCESS) {
        Complete(op, ERROR_SUCCESS, length);
        return;
    }
    FailConnection(op, error);
}

// The operation fails with the connection's error, and the connection goes with it:
// whatever else it held fails too.
void CTcpBaseDevice::FailConnection(OVERLAPPED* op, DWORD error) {
    Complete(op, error, 0);
    Close();
}

} // namespace Transports
