// A TCP relay that holds every byte for a fixed time in each direction, and may limit
// the rate, to stand in for a link with latency and a bandwidth where the kernel has no
// netem:
//
//   DelayRelay LISTEN_PORT TARGET_PORT DELAY_US [RATE_BYTES_PER_S]
//
// listens on 127.0.0.1:LISTEN_PORT, connects each accepted client to
// 127.0.0.1:TARGET_PORT and forwards both ways, each chunk written DELAY_US
// microseconds after it was read (so a round trip costs twice the delay more). With a
// rate, each direction is a wire of that many bytes per second: a chunk goes out in
// slices of at most 4 KiB, each when the wire has finished the one before it, so a
// chunk of N bytes takes N / RATE seconds more and the bytes behind it wait (unbounded:
// the relay keeps reading). Without a rate, or with 0, the bandwidth is not limited.
// Prints "listening <port>" once it accepts (port 0 picks a free one). Runs until killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Chunk {
    Clock::time_point due;
    std::vector<char> bytes; // empty: the sender closed its side
};

// One direction of one connection: a reader stamps what arrives, a writer sends it on
// when its time has come.
class Direction {
public:
    Direction(int from, int to, std::chrono::microseconds delay, double rate)
        : from(from), to(to), delay(delay), rate(rate) {}

    void Start() {
        reader = std::thread([this] { Read(); });
        writer = std::thread([this] { Write(); });
    }
    void Join() {
        reader.join();
        writer.join();
    }

private:
    void Read() {
        std::vector<char> buffer(256 << 10);
        for (;;) {
            const ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
            Chunk chunk {Clock::now() + delay, {}};
            if (n > 0)
                chunk.bytes.assign(buffer.data(), buffer.data() + n);
            {
                std::lock_guard<std::mutex> lock(mutex);
                queue.push_back(std::move(chunk));
            }
            ready.notify_one();
            if (n <= 0)
                return;
        }
    }
    void Write() {
        for (;;) {
            Chunk chunk;
            {
                std::unique_lock<std::mutex> lock(mutex);
                ready.wait(lock, [this] { return !queue.empty(); });
                chunk = std::move(queue.front());
                queue.pop_front();
            }
            std::this_thread::sleep_until(chunk.due);
            if (chunk.bytes.empty()) {
                ::shutdown(to, SHUT_WR);
                return;
            }
            if (!Send(chunk)) {
                ::shutdown(from, SHUT_RD);
                DrainUntilClosed();
                return;
            }
        }
    }
    // Sends a chunk whose time has come, slice by slice at the wire's rate when there is
    // one; false when the far side is gone.
    bool Send(const Chunk& chunk) {
        constexpr std::size_t kSlice = 4096;
        wireFree = std::max(wireFree, Clock::now());
        for (std::size_t sent = 0; sent < chunk.bytes.size();) {
            std::size_t length = chunk.bytes.size() - sent;
            if (rate > 0) {
                length = std::min(length, kSlice);
                std::this_thread::sleep_until(wireFree);
                wireFree += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(length / rate));
            }
            const ssize_t n = ::send(to, chunk.bytes.data() + sent, length, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    // The far side is gone: let the reader run to its end.
    void DrainUntilClosed() {
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex);
            ready.wait(lock, [this] { return !queue.empty(); });
            const bool last = queue.front().bytes.empty();
            queue.pop_front();
            if (last)
                return;
        }
    }

    const int from;
    const int to;
    const std::chrono::microseconds delay;
    const double rate; // bytes per second; 0: unlimited
    Clock::time_point wireFree{}; // when the wire has sent what went out before (writer only)
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Chunk> queue;
    std::thread reader;
    std::thread writer;
};

int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

void NoDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void Relay(int client, int targetPort, std::chrono::microseconds delay, double rate) {
    const int target = Connect(targetPort);
    if (target < 0) {
        ::close(client);
        return;
    }
    NoDelay(client);
    NoDelay(target);
    auto up = std::make_unique<Direction>(client, target, delay, rate);
    auto down = std::make_unique<Direction>(target, client, delay, rate);
    up->Start();
    down->Start();
    up->Join();
    down->Join();
    ::close(client);
    ::close(target);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s LISTEN_PORT TARGET_PORT DELAY_US [RATE_BYTES_PER_S]\n", argv[0]);
        return 2;
    }
    const int listenPort = std::atoi(argv[1]);
    const int targetPort = std::atoi(argv[2]);
    const std::chrono::microseconds delay(std::atol(argv[3]));
    const double rate = argc == 5 ? std::max(0.0, std::atof(argv[4])) : 0.0;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(listenPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("DelayRelay");
        return 1;
    }
    std::printf("listening %d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    for (;;) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0)
            continue;
        std::thread([client, targetPort, delay, rate] { Relay(client, targetPort, delay, rate); }).detach();
    }
}
