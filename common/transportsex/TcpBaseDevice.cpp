#include "transportsex/TcpBaseDevice.h"

#include "base/CLog.h"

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

int CTcpBaseDevice::Receive(char* buffer, int size, int* received) {
    std::size_t count = 0;
    if (!socket.IsOpen() || size < 0 || !socket.WaitReady(false, -1) ||
        socket.Receive(buffer, static_cast<std::size_t>(size), count) != ERROR_SUCCESS)
        return Failed;
    if (received != nullptr)
        *received = static_cast<int>(count);
    return Done;
}

int CTcpBaseDevice::IsReady() { return socket.IsOpen() ? 1 : 0; }

int CTcpBaseDevice::Close() {
    Complete(std::exchange(read_.op, nullptr), ERROR_OPERATION_ABORTED, 0);
    Complete(std::exchange(write_.op, nullptr), ERROR_OPERATION_ABORTED, 0);
    read_ = PendingRead{};
    write_ = PendingWrite{};
    return static_cast<int>(socket.Close());
}

int CTcpBaseDevice::WriteAsync(const void* buffer, DWORD length, DWORD* transferred, OVERLAPPED* overlapped) {
    if (!socket.IsOpen() || overlapped == nullptr || write_.op != nullptr)
        return Failed;
    PendingWrite write{overlapped, static_cast<const std::uint8_t*>(buffer), length, 0};
    const DWORD error = SendMore(write);
    if (error != ERROR_SUCCESS && error != WSAEWOULDBLOCK) {
        Base::CLog::Instance().Write(LogLevel, u"TcpDevice - bad write async result (%d)", static_cast<int>(error));
        Close();
        return Failed;
    }
    if (write.sent == write.length) {
        if (transferred != nullptr)
            *transferred = length;
        overlapped->Complete(ERROR_SUCCESS, length);
        return Done;
    }
    overlapped->MarkPending();
    write_ = write;
    return Pending;
}

int CTcpBaseDevice::ReadAsync(void* buffer, DWORD length, DWORD* transferred, OVERLAPPED* overlapped) {
    if (!socket.IsOpen() || overlapped == nullptr || read_.op != nullptr)
        return Failed;
    std::size_t count = 0;
    const DWORD error = length == 0 ? ERROR_SUCCESS : socket.Receive(buffer, length, count);
    if (error == ERROR_SUCCESS && (count > 0 || length == 0)) {
        if (transferred != nullptr)
            *transferred = static_cast<DWORD>(count);
        overlapped->Complete(ERROR_SUCCESS, static_cast<DWORD>(count));
        return Done;
    }
    if (error == WSAEWOULDBLOCK) {
        overlapped->MarkPending();
        read_ = PendingRead{overlapped, static_cast<std::uint8_t*>(buffer), length};
        return Pending;
    }
    if (error == ERROR_SUCCESS)
        Base::CLog::Instance().Write(LogLevel, u"%s", u"TcpDevice - read 0 bytes");
    else
        Base::CLog::Instance().Write(LogLevel, u"TcpDevice - bad read async result (%d)", static_cast<int>(error));
    Close();
    return Failed;
}

int CTcpBaseDevice::GetAsyncResult(OVERLAPPED* overlapped, DWORD* transferred) {
    const int result = CBaseDevice::GetAsyncResult(overlapped, transferred);
    if (result == Failed) {
        Base::CLog::Instance().Write(LogLevel, u"TcpDevice - bad async result (%d)",
                                     static_cast<int>(overlapped != nullptr ? overlapped->error.load() : 0));
        Close();
    }
    return result;
}

void CTcpBaseDevice::GetWaitDescriptors(std::vector<Platform::CEvent::WaitFd>& fds) {
    if (read_.op != nullptr)
        fds.push_back({socket.GetDescriptor(), false});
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
    }
    return ERROR_SUCCESS;
}

void CTcpBaseDevice::ContinueRead() {
    if (read_.op == nullptr)
        return;
    std::size_t count = 0;
    const DWORD error = socket.Receive(read_.buffer, read_.length, count);
    if (error == WSAEWOULDBLOCK)
        return;
    if (error == ERROR_SUCCESS && count > 0) {
        Complete(std::exchange(read_.op, nullptr), ERROR_SUCCESS, static_cast<DWORD>(count));
        return;
    }
    if (error == ERROR_SUCCESS)
        Base::CLog::Instance().Write(LogLevel, u"%s", u"TcpDevice - read 0 bytes");
    FailConnection(std::exchange(read_.op, nullptr), error == ERROR_SUCCESS ? ERROR_HANDLE_EOF : error);
}

void CTcpBaseDevice::ContinueWrite() {
    if (write_.op == nullptr)
        return;
    const DWORD error = SendMore(write_);
    if (error == WSAEWOULDBLOCK)
        return;
    if (error == ERROR_SUCCESS) {
        Complete(std::exchange(write_.op, nullptr), ERROR_SUCCESS, static_cast<DWORD>(write_.length));
        return;
    }
    FailConnection(std::exchange(write_.op, nullptr), error);
}

// The operation fails with the connection's error, and the connection goes with it:
// whatever else it held fails too.
void CTcpBaseDevice::FailConnection(OVERLAPPED* op, DWORD error) {
    Complete(op, error, 0);
    Close();
}

} // namespace Transports
