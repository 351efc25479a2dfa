#pragma once
// A link between a client and a server on this machine that carries what the client
// sends a fixed time late, and what the server sends at once: a client that answers
// every ping that much late, as one on a loaded machine or a slow path would. Or, as a
// slow path between two PCs does, it carries both ways that late, with no more than
// InFlightBytes on their way in each direction at a time, and small buffers of its own:
// what the server sends beyond that waits unacknowledged in the server's own send queue,
// as it would behind a slow link.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

namespace TransportsSystemTest {

class DelayLink {
public:
    enum class Delayed { ClientBytes, BothWays };
    static constexpr std::size_t InFlightBytes = 1 << 20;

    // Listens on a free port of 127.0.0.1 for one client, whose bytes go on to
    // 127.0.0.1:serverPort `delay` late (and the server's back as late, BothWays). When
    // either end closes, so does the other.
    DelayLink(unsigned serverPort, std::chrono::milliseconds delay, Delayed delayed = Delayed::ClientBytes);
    // Closes both ends.
    ~DelayLink();
    DelayLink(const DelayLink&) = delete;
    DelayLink& operator=(const DelayLink&) = delete;

    // The port the client connects to (0 when the link could not listen).
    unsigned Port() const { return port_; }
    // Whether the link has connected to the server for its client: the client's place in
    // the server's queue is taken from then on.
    bool ServerConnected() const { return serverConnected_.load(); }
    // Whether the server has sent the client anything yet: it serves the client.
    bool ServerSpoke() const { return serverSpoke_.load(); }

private:
    void Run();
    // Carries bytes both ways until an end closes or the link is destroyed.
    void Carry(int client, int server);

    const unsigned serverPort_;
    const std::chrono::milliseconds delay_;
    const Delayed delayed_;
    int listener_ = -1;
    unsigned port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> serverConnected_{false};
    std::atomic<bool> serverSpoke_{false};
    std::thread thread_;
};

} // namespace TransportsSystemTest
