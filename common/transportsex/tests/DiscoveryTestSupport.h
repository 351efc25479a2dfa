#pragma once
// Raw sockets for the discovery tests: free ports, forged datagrams, a bare TCP
// connection from a chosen local address.
#include "transportsex/WireBytes.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TransportsTest {

// A port the system has just handed out as free (SOCK_STREAM or SOCK_DGRAM).
inline unsigned FreePort(int type) {
    const int fd = ::socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t size = sizeof address;
    unsigned port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

inline sockaddr_in Address(const char* ip, unsigned port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, ip, &address.sin_addr);
    return address;
}

// Sends one datagram from a fresh socket on 127.0.0.1.
inline bool SendDatagram(const std::vector<std::uint8_t>& bytes, unsigned port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in to = Address("127.0.0.1", port);
    const bool sent = ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
                      static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return sent;
}

inline std::vector<std::uint8_t> Datagram(std::uint32_t magic, std::uint32_t id) {
    std::vector<std::uint8_t> bytes(8);
    Transports::Wire::PutU32(bytes.data(), magic);
    Transports::Wire::PutU32(bytes.data() + 4, id);
    return bytes;
}

// A descriptor closed with the object.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Whether fd becomes readable within `ms`.
inline bool Readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

// A blocking TCP connection from `local` to 127.0.0.1:port, tried until the server
// listens or `deadline` passes; -1 when it never connected.
inline int ConnectFrom(const char* local, unsigned port, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in from = Address(local, 0);
        const sockaddr_in to = Address("127.0.0.1", port);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0 &&
            ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0)
            return fd;
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Whether the other side closed the connection (end of stream or reset) within `ms`.
inline bool ClosedByPeer(int fd, int ms) {
    if (!Readable(fd, ms))
        return false;
    char byte;
    return ::recv(fd, &byte, 1, 0) <= 0;
}

} // namespace TransportsTest
