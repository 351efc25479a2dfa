// The channel's cost over loopback TCP, next to plain sockets doing the same exchange in
// the same run: the round trip of an empty call against a 1-byte ping-pong (and empty
// calls from 8 and 32 threads at once), and 1 MiB calls against 1 MiB messages that the
// other side acknowledges with one byte (and against a one-way stream of 1 MiB writes,
// the ceiling of the link).
//
// Both channels live in this process, each with its own I/O and dispatcher threads, as
// two programs would have them; the plain side runs its echoing end on a thread too.
// Compression is off for the 1 MiB calls: the payload is random and the subject is the
// transport, not the codec.
#include "transportsex/TcpChannel.h"
#include "transportsex/TcpServerDevice.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace Transports;

constexpr unsigned kMiB = 1u << 20;

// Answers with its input.
class Echo : public CChannelCallback {
public:
    void Invoke(CCallbackParams& params) override { params.outputBuffer = params.inputBuffer; }
};

// Takes the data and answers one byte, as a write procedure does.
class Sink : public CChannelCallback {
public:
    void Invoke(CCallbackParams& params) override { params.outputBuffer = new Base::ByteArray(1); }
};

class ListeningChannel : public CTcpChannel {
public:
    ListeningChannel() : CTcpChannel(new Base::CTypedCallback<ChannelStatus>(), 0) {}
    DWORD Port() { return dynamic_cast<CTcpServerDevice&>(*device).GetPort(); }
};

// A connected pair of channels, made once for the whole run.
struct ChannelPair {
    ChannelPair() {
        server = new ListeningChannel();
        server->RegisterRPC(u"Echo", new Echo());
        server->RegisterRPC(u"Sink", new Sink());
        server->Start();
        while (server->Port() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        client = new CTcpChannel(new Base::CTypedCallback<ChannelStatus>(), u"127.0.0.1", server->Port());
        client->Start();
        while (!client->IsConnected() || !server->IsConnected())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Base::SmartPtr<ListeningChannel> server;
    Base::SmartPtr<CTcpChannel> client;
};

ChannelPair& Channels() {
    static ChannelPair pair;
    return pair;
}

Base::SmartPtr<Base::ByteArray> RandomBytes(unsigned size) {
    Base::SmartPtr<Base::ByteArray> bytes = new Base::ByteArray(size);
    std::mt19937 rng(7);
    for (unsigned i = 0; i < size; ++i) bytes->get_Data()[i] = static_cast<unsigned char>(rng());
    return bytes;
}

// Two connected loopback sockets, blocking, with no delay for small writes.
struct SocketPair {
    SocketPair() {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        near = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(near, reinterpret_cast<sockaddr*>(&address), sizeof address);
        far = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        const int on = 1;
        for (int fd : {near, far}) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~SocketPair() {
        ::shutdown(near, SHUT_RDWR);
        if (peer.joinable())
            peer.join();
        ::close(near);
        ::close(far);
    }
    int near = -1;
    int far = -1;
    std::thread peer;
};

bool SendAll(int fd, const unsigned char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReceiveAll(int fd, unsigned char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::recv(fd, data, length, 0);
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// --- round trip of the smallest exchange -------------------------------------------

// Also from 8 and 32 threads at once on the one channel, as a pipelined copy has its
// calls: the time is then the wall time of the run divided by all threads' calls, and
// calls/s is the channel's total.
void ChannelEmptyCall(benchmark::State& state) {
    ChannelPair& pair = Channels();
    for (auto _ : state) {
        CCallbackParams params(new Base::ByteArray(), new Base::ByteArray());
        if (!pair.client->SendRPC(u"Echo", params, 10000))
            state.SkipWithError("call failed");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(ChannelEmptyCall)->UseRealTime();
BENCHMARK(ChannelEmptyCall)->Threads(8)->Threads(32)->UseRealTime();

void PlainTcpPingPong(benchmark::State& state) {
    SocketPair link;
    link.peer = std::thread([&] {
        unsigned char byte;
        while (ReceiveAll(link.far, &byte, 1) && SendAll(link.far, &byte, 1)) {}
    });
    unsigned char byte = 1;
    for (auto _ : state)
        if (!SendAll(link.near, &byte, 1) || !ReceiveAll(link.near, &byte, 1))
            state.SkipWithError("socket failed");
}
BENCHMARK(PlainTcpPingPong)->UseRealTime();

// --- 1 MiB at a time -----------------------------------------------------------------

void ChannelMiBCalls(benchmark::State& state) {
    ChannelPair& pair = Channels();
    pair.client->set_CompressionEnabled(0);
    Base::SmartPtr<Base::ByteArray> input = RandomBytes(kMiB);
    for (auto _ : state) {
        CCallbackParams params(input, new Base::ByteArray());
        if (!pair.client->SendRPC(u"Sink", params, 30000))
            state.SkipWithError("call failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMiB);
}
BENCHMARK(ChannelMiBCalls)->UseRealTime();

// The same exchange on plain sockets: 1 MiB out, one byte back.
void PlainTcpMiBAcknowledged(benchmark::State& state) {
    SocketPair link;
    link.peer = std::thread([&] {
        std::vector<unsigned char> buffer(kMiB);
        const unsigned char ack = 1;
        while (ReceiveAll(link.far, buffer.data(), kMiB) && SendAll(link.far, &ack, 1)) {}
    });
    Base::SmartPtr<Base::ByteArray> data = RandomBytes(kMiB);
    unsigned char ack = 0;
    for (auto _ : state)
        if (!SendAll(link.near, data->get_Data(), kMiB) || !ReceiveAll(link.near, &ack, 1))
            state.SkipWithError("socket failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMiB);
}
BENCHMARK(PlainTcpMiBAcknowledged)->UseRealTime();

// One-way 1 MiB writes that nobody answers: what the link carries at best.
void PlainTcpMiBStream(benchmark::State& state) {
    SocketPair link;
    link.peer = std::thread([&] {
        std::vector<unsigned char> buffer(kMiB);
        while (::recv(link.far, buffer.data(), buffer.size(), 0) > 0) {}
    });
    Base::SmartPtr<Base::ByteArray> data = RandomBytes(kMiB);
    for (auto _ : state)
        if (!SendAll(link.near, data->get_Data(), kMiB))
            state.SkipWithError("socket failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMiB);
}
BENCHMARK(PlainTcpMiBStream)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
