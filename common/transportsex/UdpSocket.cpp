/*
 * Wraps the socket calls for sending and receiving IPv4 datagrams and turns errno values into
 * Win32 codes. Either open call first closes any descriptor already held, and a failed open leaves
 * none behind. ReceiveFrom depends on options that OpenReceiver sets: non-blocking mode, and the
 * packet information that names the arrival interface.
 */
#include "transportsex/UdpSocket.h"

#include "platform/LastError.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace Transports {

namespace {
DWORD LastSocketError() { return Platform::Win32ErrorFromErrno(errno); }
} // namespace

CUdpSocket::~CUdpSocket() { Close(); }

void CUdpSocket::Close() {
    // The member becomes -1 along with the close, so a second Close cannot hit a descriptor number
    // the system has since given to something else.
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
        // Read before Close, because closing the descriptor may overwrite errno.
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
    // SO_REUSEADDR has to be set before bind to count for it. IP_PKTINFO makes the kernel attach
    // the arrival interface to each datagram.
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    ::setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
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

DWORD CUdpSocket::ReceiveFrom(void* buffer, std::size_t size, std::size_t& count, bool& truncated, sockaddr_in& from,
                              unsigned& interfaceIndex) {
    count = 0;
    truncated = false;
    interfaceIndex = 0;
    iovec data{buffer, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr message{};
    ssize_t n;
    do {
        // recvmsg uses the lengths in this record for both input and output, so each attempt after
        // an interrupted call starts from a fresh one.
        message = msghdr{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        // MSG_TRUNC makes the result the datagram's real length, not the part copied. With a
        // 512-byte buffer and a 700-byte datagram, n is 700, truncated becomes true and count 512.
        n = ::recvmsg(fd_, &message, MSG_TRUNC);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? WSAEWOULDBLOCK : LastSocketError();
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c))
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info{};
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            interfaceIndex = static_cast<unsigned>(info.ipi_ifindex);
        }
    truncated = static_cast<std::size_t>(n) > size;
    count = truncated ? size : static_cast<std::size_t>(n);
    return ERROR_SUCCESS;
}

} // namespace Transports
