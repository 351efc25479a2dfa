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

// The link's own buffers are small, as a path's are: what it has not carried on yet stays
// unacknowledged at the sender, instead of being taken at once into this process's
// socket and held here.
void SmallReceiveBuffer(int fd) {
    const int size = 64 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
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

DelayLink::DelayLink(unsigned serverPort, std::chrono::milliseconds delay, Delayed delayed)
    : serverPort_(serverPort), delay_(delay), delayed_(delayed) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (delayed_ == Delayed::BothWays)
        SmallReceiveBuffer(listener_);  // accepted connections take it over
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
    if (server >= 0 && delayed_ == Delayed::BothWays)
        SmallReceiveBuffer(server);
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

namespace {

// The bytes on their way in one direction, each read due `delay` after it was read.
class Way {
public:
    Way(int from, int to, std::chrono::milliseconds delay) : from_(from), to_(to), delay_(delay) {}

    // Sends what is due; false when the receiving end is gone.
    bool SendDue() {
        while (!held_.empty() && held_.front().due <= Clock::now()) {
            if (!SendAll(to_, held_.front().bytes.data(), held_.front().bytes.size()))
                return false;
            heldBytes_ -= held_.front().bytes.size();
            held_.pop_front();
        }
        return true;
    }
    // Reads what came: how many bytes, -1 once the sending end has closed or failed.
    ssize_t Take(std::uint8_t* buffer, std::size_t size) {
        const ssize_t n = ::recv(from_, buffer, size, MSG_DONTWAIT);
        if (n > 0) {
            held_.push_back({Clock::now() + delay_, std::vector<std::uint8_t>(buffer, buffer + n)});
            heldBytes_ += static_cast<std::size_t>(n);
            return n;
        }
        return n < 0 && (errno == EAGAIN || errno == EINTR) ? 0 : -1;
    }
    bool Full() const { return heldBytes_ >= DelayLink::InFlightBytes; }
    bool Empty() const { return held_.empty(); }
    // How long until the next bytes are due, at most 20 ms.
    int WaitMs() const {
        if (held_.empty())
            return 20;
        const auto left = std::max(held_.front().due - Clock::now(), Clock::duration::zero());
        return static_cast<int>(std::min<long long>(20, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }

private:
    const int from_;
    const int to_;
    const std::chrono::milliseconds delay_;
    std::deque<Held> held_;
    std::size_t heldBytes_ = 0;
};

} // namespace

// The client's bytes wait until they are due; the server's go at once, or wait as long
// when both ways are delayed. When either end closes, what is on its way still goes to
// the other, and then the link closes.
void DelayLink::Carry(int client, int server) {
    const auto back = delayed_ == Delayed::BothWays ? delay_ : std::chrono::milliseconds(0);
    Way up(client, server, delay_);
    Way down(server, client, back);
    std::uint8_t buffer[65536];
    bool clientOpen = true;
    bool serverOpen = true;
    while (!stop_.load() && (clientOpen || !up.Empty()) && (serverOpen || !down.Empty())) {
        if (!up.SendDue() || !down.SendDue())
            return;
        pollfd fds[2] = {{clientOpen && !up.Full() ? client : -1, POLLIN, 0},
                         {serverOpen && !down.Full() ? server : -1, POLLIN, 0}};
        if (::poll(fds, 2, std::min(up.WaitMs(), down.WaitMs())) < 0 && errno != EINTR)
            return;
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            clientOpen = up.Take(buffer, sizeof buffer) >= 0;
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t n = down.Take(buffer, sizeof buffer);
            serverOpen = n >= 0;
            if (n > 0)
                serverSpoke_ = true;
        }
    }
}

} // namespace TransportsSystemTest
