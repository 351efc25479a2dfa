#pragma once
// The socket calls of the TCP devices, in one place. Errors come back as Win32 codes
// (through the platform's errno table), WSAEWOULDBLOCK meaning "not now, wait for the
// descriptor".
#include "base/WinTypes.h"

#include <cstddef>
#include <cstdint>

#include <netinet/in.h>

namespace Transports {

// One non-blocking, close-on-exec IPv4 TCP socket, owned by value. -1 means none, so
// descriptor 0 is a socket like any other. Writes never raise SIGPIPE.
class CSocket {
public:
    static constexpr int NoSocket = -1;

    CSocket() = default;
    ~CSocket();
    CSocket(CSocket&& other) noexcept;
    CSocket& operator=(CSocket&& other) noexcept;
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;

    bool IsOpen() const { return fd_ != NoSocket; }
    int GetDescriptor() const { return fd_; }

    // A new socket in place of this one (closed first).
    DWORD Create();
    // 0 on success (or when there was nothing to close), else the error of close.
    DWORD Close();

    // No delay for small packets; the kernel keeps sizing the buffers to the link.
    void SetStreamOptions();
    // 0 when connected at once, WSAEWOULDBLOCK while the connection is being made.
    DWORD Connect(const sockaddr_in& address);
    // The outcome of a connection that was being made (SO_ERROR): 0 when it succeeded.
    DWORD GetConnectError();
    // Binds any local address on `port` (0: the system picks one), reusing the address,
    // and listens with the largest backlog.
    DWORD Listen(std::uint16_t port);
    // The local port, or 0.
    std::uint16_t GetLocalPort() const;
    // Takes a waiting connection into `accepted`, and its address into *peer when given;
    // WSAEWOULDBLOCK when none waits.
    DWORD Accept(CSocket& accepted, sockaddr_in* peer = nullptr);

    // One attempt each: bytes moved in `count` (0 from Receive: the peer closed).
    DWORD Send(const void* data, std::size_t length, std::size_t& count);
    DWORD Receive(void* buffer, std::size_t length, std::size_t& count);
    // Ends the connection both ways and keeps the descriptor: every later send and
    // receive fails, and a thread waiting on the descriptor sees it ready.
    void Shutdown();
    // Whether the socket can be written (or read) now, or within timeoutMs; also true
    // when it has failed, so that the next call tells how.
    bool WaitReady(bool forWriting, int timeoutMs) const;
    // Whether the peer has closed its end of the connection (even with bytes it sent
    // still unread: it can send nothing more) or the connection has failed, looked at
    // without waiting and without taking any byte that has arrived.
    bool IsGone() const;
    // The count of bytes that have arrived and were not read yet; 0 on failure.
    std::size_t GetInputBytes() const;
    // Copies up to `length` of those bytes, from the first, without taking them (the next
    // Receive still gets them); how many it copied.
    std::size_t Peek(void* buffer, std::size_t length) const;
    // The count of bytes sent that the peer has not acknowledged yet (those still in the
    // send queue); 0 on failure.
    std::size_t GetUnacknowledgedBytes() const;

private:
    int fd_ = NoSocket;
};

} // namespace Transports
