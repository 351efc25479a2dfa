#include "transportsex/Socket.h"

#include "platform/LastError.h"

#include <cerrno>
#include <utility>

#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Transports {

namespace {

DWORD LastSocketError() { return Platform::Win32ErrorFromErrno(errno); }

} // namespace

CSocket::~CSocket() { Close(); }

CSocket::CSocket(CSocket&& other) noexcept : fd_(std::exchange(other.fd_, NoSocket)) {}

CSocket& CSocket::operator=(CSocket&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, NoSocket);
    }
    return *this;
}

DWORD CSocket::Create() {
    Close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    return fd_ == NoSocket ? LastSocketError() : ERROR_SUCCESS;
}

DWORD CSocket::Close() {
    if (fd_ == NoSocket)
        return ERROR_SUCCESS;
    // The descriptor is gone whatever close says; retrying could close a newer one.
    const int result = ::close(std::exchange(fd_, NoSocket));
    return result == 0 ? ERROR_SUCCESS : LastSocketError();
}

// The buffer sizes stay the kernel's: setting one would fix it (at most at the system's
// limit, a few hundred KiB) and turn off the autotuning that grows it with the link.
void CSocket::SetStreamOptions() {
    const int on = 1;
    // A failure only costs speed.
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

DWORD CSocket::Connect(const sockaddr_in& address) {
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return ERROR_SUCCESS;
    return errno == EINPROGRESS || errno == EINTR ? WSAEWOULDBLOCK : LastSocketError();
}

DWORD CSocket::GetConnectError() {
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        return LastSocketError();
    return error == 0 ? ERROR_SUCCESS : Platform::Win32ErrorFromErrno(error);
}

DWORD CSocket::Listen(std::uint16_t port) {
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, SOMAXCONN) != 0)
        return LastSocketError();
    return ERROR_SUCCESS;
}

std::uint16_t CSocket::GetLocalPort() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (fd_ == NoSocket || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 0;
    return ntohs(address.sin_port);
}

DWORD CSocket::Accept(CSocket& accepted, sockaddr_in* peer) {
    int fd;
    sockaddr_in address{};
    socklen_t size = sizeof address;
    do {
        fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&address), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (fd == NoSocket && errno == EINTR);
    if (fd == NoSocket)
        return errno == EAGAIN || errno == EWOULDBLOCK ? WSAEWOULDBLOCK : LastSocketError();
    accepted.Close();
    accepted.fd_ = fd;
    if (peer != nullptr)
        *peer = address;
    return ERROR_SUCCESS;
}

DWORD CSocket::Send(const void* data, std::size_t length, std::size_t& count) {
    count = 0;
    ssize_t n;
    do {
        n = ::send(fd_, data, length, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? WSAEWOULDBLOCK : LastSocketError();
    count = static_cast<std::size_t>(n);
    return ERROR_SUCCESS;
}

DWORD CSocket::Receive(void* buffer, std::size_t length, std::size_t& count) {
    count = 0;
    ssize_t n;
    do {
        n = ::recv(fd_, buffer, length, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? WSAEWOULDBLOCK : LastSocketError();
    count = static_cast<std::size_t>(n);
    return ERROR_SUCCESS;
}

void CSocket::Shutdown() {
    if (fd_ != NoSocket)
        ::shutdown(fd_, SHUT_RDWR);
}

bool CSocket::IsGone() const {
    if (fd_ == NoSocket)
        return true;
    pollfd p{fd_, POLLRDHUP, 0};
    int r;
    do {
        r = ::poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    return r < 0 || (r == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0);
}

std::size_t CSocket::GetInputBytes() const {
    int count = 0;
    if (fd_ == NoSocket || ::ioctl(fd_, FIONREAD, &count) != 0 || count < 0)
        return 0;
    return static_cast<std::size_t>(count);
}

std::size_t CSocket::GetUnacknowledgedBytes() const {
    int count = 0;
    if (fd_ == NoSocket || ::ioctl(fd_, SIOCOUTQ, &count) != 0 || count < 0)
        return 0;
    return static_cast<std::size_t>(count);
}

std::size_t CSocket::Peek(void* buffer, std::size_t length) const {
    if (fd_ == NoSocket || length == 0)
        return 0;
    ssize_t n;
    do {
        n = ::recv(fd_, buffer, length, MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool CSocket::WaitReady(bool forWriting, int timeoutMs) const {
    if (fd_ == NoSocket)
        return false;
    pollfd p{fd_, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r == 1 && p.revents != 0;
}

} // namespace Transports
