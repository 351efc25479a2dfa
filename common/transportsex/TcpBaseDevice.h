#pragma once
#include "transportsex/BaseDevice.h"
#include "transportsex/Socket.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Transports {

// The socket I/O of the TCP devices. The connected socket stays non-blocking: a read or
// write takes what the socket gives at once, and what is left waits for the socket to
// become readable or writable, which the channel's I/O thread watches for it.
//
// Reads go through a receive buffer: one recv takes up to ReceiveBufferBytes, and the
// reads that follow are served from it, so several small frames cost one system call.
// A read that finds the buffer empty and asks for at least ReceiveBufferBytes gets the
// bytes straight into its own buffer instead. A read takes at most the bytes it asked
// for; what it did not take stays buffered for the next read, so nothing received is
// ever dropped, and Close empties the buffer with the connection. After a recv that came
// back short the socket is most likely empty: the next read that finds the buffer empty
// goes Pending at once, and the I/O thread's wait on the descriptor says when to read,
// instead of a recv that would only find nothing.
//
// The read side (reads, the receive buffer) and the write side each have a lock of
// their own, so one thread may write (a channel's direct write) while the I/O thread
// reads and waits. A connection that fails on a read (the peer closed it, or a socket
// error) is logged and closed, and the operation fails. A write that fails shuts the
// connection down without closing it, as the writer may not be the thread that waits on
// the descriptor: the owner closes the device, and until then every read and write fails.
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
    bool AllowsDirectWrites() const override { return true; }
    std::uint64_t GetBytesWritten() override { return bytesWritten_.load(); }
    std::uint64_t GetBytesTaken() override;

    static constexpr std::size_t ReceiveBufferBytes = 128 * 1024;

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
    // One read from the buffer or the socket, under readLock_: the bytes moved into
    // `buffer`, WSAEWOULDBLOCK when there are none yet, or the socket's error. Success
    // with no bytes for a non-empty read means the peer closed the connection.
    DWORD TakeBytes(std::uint8_t* buffer, std::size_t length, std::size_t& count);
    void ContinueRead();
    void ContinueWrite();
    void FailConnection(OVERLAPPED* op, DWORD error);
    static void LogReadFailure(DWORD error);

    std::mutex readLock_;   // read_, the receive buffer and socketDrained_
    std::mutex writeLock_;  // write_
    PendingRead read_;
    PendingWrite write_;
    std::vector<std::uint8_t> received_;  // the receive buffer, made on first use
    std::size_t receivedStart_ = 0;       // the first byte not yet read
    std::size_t receivedEnd_ = 0;         // one past the last byte received
    bool socketDrained_ = false;          // the last recv came back short
    std::atomic<std::uint64_t> bytesWritten_{0};  // every byte a send took
};

} // namespace Transports
