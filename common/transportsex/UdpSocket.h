#pragma once
// The datagram calls of discovery, in one place. Errors come back as Win32 codes.
#include "base/WinTypes.h"

#include <cstddef>
#include <cstdint>

#include <netinet/in.h>

namespace Transports {

// One close-on-exec IPv4 UDP socket, owned by value; -1 means none.
class CUdpSocket {
public:
    CUdpSocket() = default;
    ~CUdpSocket();
    CUdpSocket(const CUdpSocket&) = delete;
    CUdpSocket& operator=(const CUdpSocket&) = delete;

    bool IsOpen() const { return fd_ != -1; }
    int GetDescriptor() const { return fd_; }

    // A socket that may send to broadcast addresses.
    DWORD OpenForBroadcast();
    // A non-blocking socket bound to any local address on `port`, sharing the port with
    // other receivers (SO_REUSEADDR), with a receive buffer of `receiveBuffer` bytes.
    DWORD OpenReceiver(std::uint16_t port, int receiveBuffer);
    void Close();

    // onLinkOnly: never through a gateway (fails with WSAENETUNREACH when no interface
    // reaches `to` directly).
    DWORD SendTo(const void* data, std::size_t length, const sockaddr_in& to, bool onLinkOnly);
    // One datagram if one waits (WSAEWOULDBLOCK if none): its length in `count` (cut to
    // `size`; `truncated` set when it was longer), its sender and the index of the
    // interface it arrived on (0 when the system did not say).
    DWORD ReceiveFrom(void* buffer, std::size_t size, std::size_t& count, bool& truncated, sockaddr_in& from,
                      unsigned& interfaceIndex);

private:
    int fd_ = -1;
};

} // namespace Transports
