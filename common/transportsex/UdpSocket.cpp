#include "transportsex/UdpSocket.h"

#include "platform/LastError.h"

#include <cerrno>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace Transports {

namespace {
DWORD LastSocketError() { return Platform::Win32ErrorFromErrno(errno); }
} // namespace

CUdpSocket::~CUdpSocket() { Close(); }

void CUdpSocket::Close() {
    if (fd_ != -1)
        ::close(std::exchange(fd_, -1));
}

DWORD CUdpSocket::OpenForBroadcast() {
    Close();
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd_ == -1)
        return LastSocketError();
    const int on = 1;
    if (::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        const DWORD error = LastSocketError();
        Close();
        return error;
    }
    return ERROR_SUCCESS;
}

DWORD CUdpSocket::OpenReceiver(std::uint16_t port, int receiveBuffer) {
    Close();
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd_ == -1)
        return LastSocketError();
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const DWORD error = LastSocketError();
        Close();
        return error;
    }
    return ERROR_SUCCESS;
}

DWORD CUdpSocket::SendTo(const void* data, std::size_t length, const sockaddr_in& to, bool onLinkOnly) {
    const int flags = MSG_NOSIGNAL | (onLinkOnly ? MSG_DONTROUTE : 0);
    ssize_t n;
    do {
        n = ::sendto(fd_, data, length, flags, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? LastSocketError() : ERROR_SUCCESS;
}

DWORD CUdpSocket::ReceiveFrom(void* buffer, std::size_t size, std::size_t& count, bool& truncated, sockaddr_in& from) {
    count = 0;
    truncated = false;
    socklen_t fromSize = sizeof from;
    ssize_t n;
    do {
        fromSize = sizeof from;
        n = ::recvfrom(fd_, buffer, size, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromSize);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? WSAEWOULDBLOCK : LastSocketError();
    truncated = static_cast<std::size_t>(n) > size;
    count = truncated ? size : static_cast<std::size_t>(n);
    return ERROR_SUCCESS;
}

} // namespace Transports
