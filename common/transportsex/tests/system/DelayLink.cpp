#include "DelayLink.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TransportsSystemTest {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in Loopback(unsigned port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// Small writes go at once, as a channel's do.
void NoDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool SendAll(int fd, const std::uint8_t* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::send(fd, bytes, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

struct Held {
    Clock::time_point due;
    std::vector<std::uint8_t> bytes;
};

} // namespace

DelayLink::DelayLink(unsigned serverPort, std::chrono::milliseconds delay) : serverPort_(serverPort), delay_(delay) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
}

DelayLink::~DelayLink() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listener_ >= 0)
        ::close(listener_);
}

void DelayLink::Run() {
    pollfd waiting{listener_, POLLIN, 0};
    while (!stop_.load() && ::poll(&waiting, 1, 50) == 0) {
    }
    if (stop_.load())
        return;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in to = Loopback(serverPort_);
    if (client >= 0 && server >= 0 && ::connect(server, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
        serverConnected_ = true;
        NoDelay(client);
        NoDelay(server);
        Carry(client, server);
    }
    if (client >= 0)
        ::close(client);
    if (server >= 0)
        ::close(server);
}

// The client's bytes wait in `held` until they are due; the server's go at once.
void DelayLink::Carry(int client, int server) {
    std::deque<Held> held;
    std::uint8_t buffer[65536];
    bool clientOpen = true;
    while (!stop_.load() && (clientOpen || !held.empty())) {
        while (!held.empty() && held.front().due <= Clock::now()) {
            if (!SendAll(server, held.front().bytes.data(), held.front().bytes.size()))
                return;
            held.pop_front();
        }
        int waitMs = 20;
        if (!held.empty())
            waitMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::max(held.front().due - Clock::now(), Clock::duration::zero()))
                                          .count());
        pollfd fds[2] = {{clientOpen ? client : -1, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(fds, 2, std::min(waitMs, 20)) < 0 && errno != EINTR)
            return;
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                held.push_back({Clock::now() + delay_, std::vector<std::uint8_t>(buffer, buffer + n)});
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                clientOpen = false;
        }
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t n = ::recv(server, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                serverSpoke_ = true;
                if (!clientOpen || !SendAll(client, buffer, static_cast<std::size_t>(n)))
                    return;
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                return;  // the server closed: so does the client's end
            }
        }
    }
}

} // namespace TransportsSystemTest
