#pragma once
#include "transportsex/BaseDevice.h"
#include "transportsex/Socket.h"

#include <cstddef>
#include <cstdint>

namespace Transports {

// The socket I/O of the TCP devices. The connected socket stays non-blocking: a read or
// write takes what the socket gives at once, and what is left waits for the socket to
// become readable or writable, which the channel's I/O thread watches for it. A read
// takes at most the bytes it asked for, straight into its buffer, so nothing received
// is ever dropped. A connection that fails (the peer closed it, or a socket error) is
// logged and closed, and the operation fails.
class CTcpBaseDevice : public virtual CBaseDevice {
public:
    CTcpBaseDevice() = default;
    ~CTcpBaseDevice() override = default;

    // One send or receive, waiting until the socket can move bytes: 3 without a socket
    // or when the call fails, else 0 with the count in *count (when given).
    virtual int Send(const char* data, int length, int* sent);
    virtual int Receive(char* buffer, int size, int* received);
    // 1 for a client device, 2 for a server device.
    virtual int GetDeviceType() = 0;

    // 1 when connected.
    int IsReady() override;
    // Closes the connection, failing the operations it holds; 0, or the close error.
    int Close() override;
    int WriteAsync(const void* buffer, DWORD length, DWORD* transferred, OVERLAPPED* overlapped) override;
    int ReadAsync(void* buffer, DWORD length, DWORD* transferred, OVERLAPPED* overlapped) override;
    int GetAsyncResult(OVERLAPPED* overlapped, DWORD* transferred) override;
    void GetWaitDescriptors(std::vector<Platform::CEvent::WaitFd>& fds) override;
    void OnDescriptorReady(const Platform::CEvent::WaitFd& fd) override;

protected:
    CSocket socket;

private:
    struct PendingRead {
        OVERLAPPED* op = nullptr;
        std::uint8_t* buffer = nullptr;
        std::size_t length = 0;
    };
    struct PendingWrite {
        OVERLAPPED* op = nullptr;
        const std::uint8_t* buffer = nullptr;
        std::size_t length = 0;
        std::size_t sent = 0;
    };

    // Sends until done or the socket is full; the error, if any.
    DWORD SendMore(PendingWrite& write);
    void ContinueRead();
    void ContinueWrite();
    void FailConnection(OVERLAPPED* op, DWORD error);

    PendingRead read_;
    PendingWrite write_;
};

} // namespace Transports
