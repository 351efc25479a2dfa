// The TCP devices on their own, driven the way the channel's I/O thread drives them; and
// the server device under the TCP channel, among clients that keep the partner waiting.
#include "transportsex/AsyncOperationData.h"
#include "transportsex/Packet.h"
#include "transportsex/PacketParser.h"
#include "transportsex/Socket.h"
#include "transportsex/TcpChannel.h"
#include "transportsex/TcpClientDevice.h"
#include "transportsex/TcpServerDevice.h"
#include "transportsex/TcpUtil.h"

#include "ChannelTestSupport.h"
#include "testsupport/ManualTickSource.h"
#include "ExpectThrow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace Transports;
using namespace TransportsTest;

namespace {

constexpr DWORD kSliceMs = 100;

// Waits for an operation the way the I/O thread does: on its event and on the device's
// descriptors, telling the device when one is ready. The outcome, or -1 on time-out.
int Drive(CBaseDevice& device, CAsyncOperationData& op, DWORD& moved) {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    Platform::CEvent* const events[] = {op.event.get()};
    while (std::chrono::steady_clock::now() < end) {
        std::vector<Platform::CEvent::WaitFd> fds;
        device.GetWaitDescriptors(fds);
        const DWORD result = Platform::CEvent::WaitAny(events, fds, kSliceMs);
        if (result == WAIT_OBJECT_0)
            return device.GetAsyncResult(&op.overlapped, &moved);
        if (result >= 1 && result < 1 + fds.size())
            device.OnDescriptorReady(fds[result - 1]);
    }
    return -1;
}

int Write(CBaseDevice& device, CAsyncOperationData& op, const void* bytes, DWORD length) {
    DWORD moved = 0;
    const int result = device.WriteAsync(bytes, length, &moved, &op.overlapped);
    if (result != CBaseDevice::Done && result != CBaseDevice::Pending)
        return result;
    return Drive(device, op, moved);
}

// Reads exactly `length` bytes; false when the device fails first.
bool ReadAll(CBaseDevice& device, CAsyncOperationData& op, char* buffer, DWORD length) {
    DWORD got = 0;
    while (got < length) {
        DWORD moved = 0;
        int result = device.ReadAsync(buffer + got, length - got, &moved, &op.overlapped);
        if (result == CBaseDevice::Pending || result == CBaseDevice::Done)
            result = Drive(device, op, moved);
        if (result != CBaseDevice::Done)
            return false;
        got += moved;
    }
    return true;
}

// A server and a client device joined over loopback.
struct Connection {
    Connection() {
        EXPECT_EQ(1, server->Open());
        port = server->GetPort();
        EXPECT_NE(0u, port);
        client = new CTcpClientDevice(u"127.0.0.1", port);
        EXPECT_EQ(1, client->Open());
    }
    bool Join() {
        return Eventually([&] {
            client->IsReady();
            return server->IsReady() == 1 && client->IsReady() == 1;
        });
    }
    Base::SmartPtr<CTcpServerDevice> server = new CTcpServerDevice(0);
    Base::SmartPtr<CTcpClientDevice> client;
    DWORD port = 0;
};

} // namespace

// The kernel sizes a TCP socket's buffers to the link as the data flows (autotuning),
// unless a size is set: then both stay fixed. A stream socket of ours keeps the sizes
// a plain new socket starts with, and sends small writes at once.
TEST(TcpDevice, StreamSocketsKeepTheKernelsBufferAutotuning) {
    auto option = [](int fd, int level, int name) {
        int value = -1;
        socklen_t size = sizeof value;
        EXPECT_EQ(0, ::getsockopt(fd, level, name, &value, &size));
        return value;
    };
    const int plain = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_GE(plain, 0);
    CSocket ours;
    ASSERT_EQ(ERROR_SUCCESS, ours.Create());
    ours.SetStreamOptions();
    EXPECT_EQ(option(plain, SOL_SOCKET, SO_SNDBUF), option(ours.GetDescriptor(), SOL_SOCKET, SO_SNDBUF));
    EXPECT_EQ(option(plain, SOL_SOCKET, SO_RCVBUF), option(ours.GetDescriptor(), SOL_SOCKET, SO_RCVBUF));
    EXPECT_EQ(1, option(ours.GetDescriptor(), IPPROTO_TCP, TCP_NODELAY));
    ::close(plain);
}

TEST(TcpDevice, LookupHostGivesTheFirstIpv4AddressOnly) {
    sockaddr_in address{};
    EXPECT_THROWS_MESSAGE(CTcpUtil::LookupHost(Base::String(u""), 1, address), u"Argument Host is NULL or empty");
    EXPECT_THROWS_MESSAGE(CTcpUtil::LookupHost(Base::String::Null(), 1, address), u"Argument Host is NULL or empty");
    ASSERT_EQ(1, CTcpUtil::LookupHost(Base::String(u"127.0.0.1"), 6547, address));
    EXPECT_EQ(AF_INET, address.sin_family);
    EXPECT_EQ(6547, ntohs(address.sin_port));
    EXPECT_EQ(htonl(INADDR_LOOPBACK), address.sin_addr.s_addr);
    ASSERT_EQ(1, CTcpUtil::LookupHost(Base::String(u"localhost"), 80, address));
    EXPECT_EQ(htonl(INADDR_LOOPBACK), address.sin_addr.s_addr);
    EXPECT_EQ(0, CTcpUtil::LookupHost(Base::String(u"::1"), 80, address));  // IPv6 only
    EXPECT_EQ(0, CTcpUtil::LookupHost(Base::String(u"no-such-host.invalid"), 80, address));
}

TEST(TcpDevice, BytesCrossInBothDirectionsWholeAndInOrder) {
    Connection link;
    ASSERT_TRUE(link.Join());
    Base::SmartPtr<Base::ByteArray> big = Pattern(3u << 20);
    CAsyncOperationData writeOp, readOp;
    std::vector<char> received(big->get_Length());
    // The write waits for the reader to drain the socket, so both sides are driven at once.
    std::thread writer([&] { EXPECT_EQ(CBaseDevice::Done, Write(*link.client, writeOp, big->get_Data(), big->get_Length())); });
    EXPECT_TRUE(ReadAll(*link.server, readOp, received.data(), big->get_Length()));
    writer.join();
    EXPECT_EQ(0, std::memcmp(received.data(), big->get_Data(), big->get_Length()));

    char answer[5] = {};
    EXPECT_EQ(CBaseDevice::Done, Write(*link.server, writeOp, "hello", 5));
    EXPECT_TRUE(ReadAll(*link.client, readOp, answer, 5));
    EXPECT_EQ("hello", std::string(answer, 5));
}

TEST(TcpDevice, ThePeerClosingFailsTheNextReadAndWritesNeverRaiseSigpipe) {
    LogPath();
    std::signal(SIGPIPE, SIG_DFL);  // a write that raised it would end this process
    Connection link;
    ASSERT_TRUE(link.Join());
    link.server->Close();

    CAsyncOperationData readOp;
    char byte = 0;
    EXPECT_FALSE(ReadAll(*link.client, readOp, &byte, 1));
    EXPECT_NE(std::string::npos, LogText().find("TcpDevice - read 0 bytes"));
    EXPECT_EQ(0, link.client->IsReady());  // the device closed itself

    // A fresh connection whose peer is gone: writes fail instead of killing the process.
    Connection second;
    ASSERT_TRUE(second.Join());
    second.server->Close();
    CAsyncOperationData writeOp;
    std::vector<char> chunk(1 << 16, 'x');
    int result = CBaseDevice::Done;
    const std::size_t mark = LogText().size();
    for (int i = 0; i < 1000 && result == CBaseDevice::Done; ++i)
        result = Write(*second.client, writeOp, chunk.data(), static_cast<DWORD>(chunk.size()));
    EXPECT_EQ(CBaseDevice::Failed, result);
    // In the system's words, as strerror puts them, not by a number.
    const std::string log = LogText().substr(mark);
    EXPECT_TRUE(log.find("TcpDevice - write failed: " + std::string(std::strerror(EPIPE))) != std::string::npos ||
                log.find("TcpDevice - write failed: " + std::string(std::strerror(ECONNRESET))) != std::string::npos)
        << log;
}

// Frames read the way the channel reads them (a header, then its body) arrive whole and
// in order however the wire cut them: at every byte of three frames, the second piece
// sent only once a read waits for it, and all three frames in one piece (one recv).
TEST(TcpDevice, FramesCutAtAnyByteArriveWholeAndInOrderThroughTheReceiveBuffer) {
    Connection link;
    ASSERT_TRUE(link.Join());
    std::string stream;
    std::vector<DWORD> reads;
    for (int f = 0; f < 3; ++f) {
        const std::string header(16, static_cast<char>('0' + f));
        const std::string body(5 + 7 * f, static_cast<char>('a' + f));
        stream += header + body;
        reads.push_back(static_cast<DWORD>(header.size()));
        reads.push_back(static_cast<DWORD>(body.size()));
    }
    CAsyncOperationData writeOp;
    CAsyncOperationData readOp;
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        if (cut > 0) {
            ASSERT_EQ(CBaseDevice::Done, Write(*link.server, writeOp, stream.data(), static_cast<DWORD>(cut)));
        }
        bool secondSent = cut == stream.size();
        std::string received;
        for (DWORD size : reads) {
            std::string part(size, '\0');
            DWORD got = 0;
            while (got < size) {
                DWORD moved = 0;
                int result = link.client->ReadAsync(part.data() + got, size - got, &moved, &readOp.overlapped);
                if (result == CBaseDevice::Pending && !secondSent) {
                    secondSent = true;
                    ASSERT_EQ(CBaseDevice::Done, Write(*link.server, writeOp, stream.data() + cut,
                                                       static_cast<DWORD>(stream.size() - cut)));
                }
                if (result == CBaseDevice::Pending || result == CBaseDevice::Done)
                    result = Drive(*link.client, readOp, moved);
                ASSERT_EQ(CBaseDevice::Done, result) << "cut at " << cut;
                got += moved;
            }
            received += part;
        }
        ASSERT_EQ(stream, received) << "cut at " << cut;
    }
}

TEST(TcpDevice, DescriptorZeroIsASocketLikeAnyOther) {
    Connection link;
    const int savedStdin = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    ASSERT_GE(savedStdin, 0);
    ::close(0);
    // The next descriptor made is 0: the accepted connection.
    const bool joined = link.Join();
    CAsyncOperationData writeOp, readOp;
    char answer[3] = {};
    const int written = joined ? Write(*link.client, writeOp, "abc", 3) : -2;
    const bool read = joined && ReadAll(*link.server, readOp, answer, 3);
    const bool onZero = ::fcntl(0, F_GETFD) != -1;
    link.server->Close();
    ::dup2(savedStdin, 0);
    ::close(savedStdin);
    EXPECT_TRUE(joined);
    EXPECT_TRUE(onZero);
    EXPECT_EQ(CBaseDevice::Done, written);
    EXPECT_TRUE(read);
    EXPECT_EQ("abc", std::string(answer, 3));
}

TEST(TcpDevice, AServerOpensOnlyOnceItsPortIsFree) {
    CSocket holder;
    ASSERT_EQ(0u, holder.Create());
    ASSERT_EQ(0u, holder.Listen(0));
    const DWORD port = holder.GetLocalPort();
    Base::SmartPtr<CTcpServerDevice> server = new CTcpServerDevice(port);
    EXPECT_EQ(0, server->Open());
    EXPECT_EQ(0, server->Open());
    holder.Close();
    EXPECT_EQ(1, server->Open());
    EXPECT_EQ(port, server->GetPort());
}

TEST(TcpDevice, ARefusedConnectIsFoundAndTheNextOpenTriesAgain) {
    CSocket probe;
    ASSERT_EQ(0u, probe.Create());
    ASSERT_EQ(0u, probe.Listen(0));
    const DWORD port = probe.GetLocalPort();
    probe.Close();  // nothing listens there now

    Base::SmartPtr<CTcpClientDevice> client = new CTcpClientDevice(u"127.0.0.1", port);
    // Each refusal closes the attempt's socket; the device never reports ready.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_EQ(1, client->Open());
        EXPECT_TRUE(Eventually([&] {
            std::vector<Platform::CEvent::WaitFd> fds;
            client->GetWaitDescriptors(fds);
            client->IsReady();
            return fds.empty();
        }));
        EXPECT_EQ(0, client->IsReady());
    }
    Base::SmartPtr<CTcpServerDevice> server = new CTcpServerDevice(port);
    ASSERT_EQ(1, server->Open());
    ASSERT_EQ(1, client->Open());
    EXPECT_TRUE(Eventually([&] { return client->IsReady() == 1 && server->IsReady() == 1; }));
}

// While the server holds a connection, clients that arrive wait in the order they came;
// closing the current connection keeps them (and the listener), and one that gave up
// while waiting no longer counts as waiting.
TEST(TcpDevice, ClientsThatArriveWhileOneIsServedWaitInOrder) {
    Connection link;
    ASSERT_TRUE(link.Join());
    const auto arrive = [&] {
        Base::SmartPtr<CTcpClientDevice> client = new CTcpClientDevice(u"127.0.0.1", link.port);
        EXPECT_EQ(1, client->Open());
        return client;
    };
    const auto noticed = [&] {
        std::vector<Platform::CEvent::WaitFd> fds;
        link.server->GetWaitDescriptors(fds);
        for (const auto& fd : fds) link.server->OnDescriptorReady(fd);
        return link.server->HasWaitingPeer();
    };
    Base::SmartPtr<CTcpClientDevice> first = arrive();
    Base::SmartPtr<CTcpClientDevice> second = arrive();
    ASSERT_TRUE(Eventually([&] { return first->IsReady() == 1 && second->IsReady() == 1; }));
    ASSERT_TRUE(Eventually(noticed));

    // The first waiting client is served next, and the second still waits.
    link.server->Close();
    ASSERT_EQ(1, link.server->IsReady());
    CAsyncOperationData writeOp;
    CAsyncOperationData readOp;
    char byte = 0;
    EXPECT_EQ(CBaseDevice::Done, Write(*link.server, writeOp, "1", 1));
    EXPECT_TRUE(ReadAll(*first, readOp, &byte, 1));
    EXPECT_EQ('1', byte);
    EXPECT_TRUE(link.server->HasWaitingPeer());

    // The second gives up: nobody waits any more.
    second->Close();
    EXPECT_TRUE(Eventually([&] { return !link.server->HasWaitingPeer(); }));
}

// A host that is not the chosen peer and knocks again and again is refused each time,
// but the log tells of it once, not once per connection.
TEST(TcpDevice, RefusedConnectionsFromOneHostAreLoggedOnceNotEachTime) {
    LogPath();
    Base::SmartPtr<CTcpServerDevice> server = new CTcpServerDevice(0);
    server->AcceptOnlyFrom(u"10.9.8.7");
    ASSERT_EQ(1, server->Open());
    const std::size_t mark = LogText().size();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(server->GetPort()));
    for (int i = 0; i < 300; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(0, ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address));
        EXPECT_EQ(0, server->IsReady());
        ::close(fd);
    }
    const std::string log = LogText().substr(mark);
    const std::string line = "refused a connection from 127.0.0.1 (not the chosen peer)";
    std::size_t lines = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++lines;
    EXPECT_EQ(1u, lines) << log.substr(0, 2000);
}

namespace {

// A plain client socket to the server's port, connected from `from` (host order; any
// 127.x.y.z address is this machine's own). Small writes go at once, as a channel's do. A
// receiveBuffer other than 0 narrows its receive buffer, so that what the server writes
// waits for it to read.
int Knock(DWORD port, std::uint32_t from = INADDR_LOOPBACK, int receiveBuffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int noDelay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    if (receiveBuffer != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "cannot connect: " << std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// The server device as the TCP channel drives it. It tells the test when the channel's
// I/O thread has made a pass (each pass asks IsReady while nobody is served, and
// HasWaitingPeer while somebody is) and how many connections it has served.
class RoomServer : public CTcpServerDevice {
public:
    explicit RoomServer(Base::SmartPtr<CTickSource> clock) : CTcpServerDevice(0, clock) {}
    int IsReady() override {
        const bool serving = socket.IsOpen();
        const int ready = CTcpServerDevice::IsReady();
        if (ready == 1 && !serving)
            ++served_;
        Passed();
        return ready;
    }
    bool HasWaitingPeer() override {
        const bool waiting = CTcpServerDevice::HasWaitingPeer();
        Passed();
        return waiting;
    }
    int Served() const { return served_.load(); }
    unsigned Passes() {
        std::lock_guard<std::mutex> hold(mutex_);
        return passes_;
    }
    // Waits up to `wait` until `count` passes have been made.
    bool WaitPasses(unsigned count, std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> hold(mutex_);
        return passed_.wait_for(hold, wait, [&] { return passes_ >= count; });
    }

private:
    void Passed() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            ++passes_;
        }
        passed_.notify_all();
    }

    std::atomic<int> served_{0};
    std::mutex mutex_;
    std::condition_variable passed_;
    unsigned passes_ = 0;  // under mutex_
};

// The TCP server channel with its own settings, over that device and on the test's clock
// (the device the channel made for itself is never opened).
class RoomChannel : public CTcpChannel {
public:
    RoomChannel(Base::SmartPtr<CBaseDevice> server, Base::SmartPtr<CTickSource> clock)
        : CTcpChannel(new StatusRecorder(), 0) {
        device = server;
        tickSource = clock;
    }
};

// What a client other than the partner does on each of its connections. It connects
// again at once whenever the server closes one.
enum class Knocker {
    Silent,           // sends nothing
    OneByte,          // one byte, then nothing
    OnePing,          // a whole ping, then nothing
    ByteThenEnd,      // one byte, then closes its sending end
    PingEverySecond,  // a whole ping every second, for ever
    Dribble,          // a ping's bytes, one a second
    PingForever,      // a ping every half second, for ever; answers nothing
    Greeter,          // pings every half second until served, answers the server's first
                      // ping, then falls silent
    LateGreeter,      // as Greeter, but answers 900 ms late
    GreeterThenPings, // as Greeter, but goes on pinging, and answers nothing more
    HalfFrames,       // half a ping every 900 ms: a whole one every 1.8 s
};

std::vector<std::uint8_t> KeepAliveFrame(std::uint8_t type, DWORD tick) {
    CPacket packet;
    packet.type = type;
    packet.tick = tick;
    std::vector<std::uint8_t> frame(packet.GetFrameSize());
    EXPECT_EQ(1, packet.Serialize(frame.data(), static_cast<unsigned>(frame.size())));
    return frame;
}

// Sends to a connection the server may have closed meanwhile (the next look finds that),
// and waits until the bytes have left. The steps move in a moment what takes minutes,
// faster than a receiver that reads nothing acknowledges: without the wait, a client's
// small writes would pile up behind its congestion window until the kernel's timers run.
void SendNow(int fd, const void* bytes, std::size_t length) {
    if (::send(fd, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT) <= 0)
        return;
    Eventually([&] {
        int unsent = 0;
        return ::ioctl(fd, SIOCOUTQNSD, &unsent) != 0 || unsent == 0;
    }, 2s);
}

void SendNow(int fd, const std::vector<std::uint8_t>& bytes) { SendNow(fd, bytes.data(), bytes.size()); }

// Takes what the server sent to a client end: the frames that are whole, in order (a
// partial one stays in `inbox`). False once the server has closed the connection.
bool TakeFrames(int fd, std::vector<std::uint8_t>& inbox, std::vector<Base::SmartPtr<CPacket>>& frames) {
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            inbox.insert(inbox.end(), buffer, buffer + n);
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return false;
        if (errno != EINTR)
            break;
    }
    PacketHeader header;
    while (inbox.size() >= CPacketParser::HeaderSize &&
           CPacketParser::ValidateHeader(inbox.data(), CPacketParser::HeaderSize, header) == HeaderCheck::Valid &&
           inbox.size() >= CPacketParser::HeaderSize + header.length) {
        frames.push_back(CPacketParser::ParsePacket(header, inbox.data() + CPacketParser::HeaderSize, header.length));
        const std::size_t frame = CPacketParser::HeaderSize + header.length;
        inbox.erase(inbox.begin(), inbox.begin() + static_cast<std::ptrdiff_t>(frame));
    }
    return true;
}

// 127.0.1.n, one of this machine's own addresses.
std::uint32_t OwnAddress(int n) { return (127u << 24) | (1u << 8) | static_cast<std::uint32_t>(n); }

// The server device under the TCP channel, on a clock moved by hand in 100 ms steps. At
// each step the channel's I/O thread makes its passes at the new time (it serves, pings,
// and drops what its rules drop), then each client does its part, connecting again at
// once, several times over, when the server has closed it; after each of those rounds
// the I/O thread makes passes again, until it has seen what they did. The partner, from
// 127.0.0.1, pings when it connects and then twice a second, as a channel's client does,
// and answers each of the server's pings, `answerDelayMs` late; it never connects again.
class WaitingRoom {
public:
    static constexpr int StepMs = 100;
    // The TCP channel's handshake deadline, which holds while nobody waits.
    static constexpr int HandshakeDeadlineMs = 5000;

    explicit WaitingRoom(int answerDelayMs = 0) : answerDelayMs_(answerDelayMs) {
        EXPECT_EQ(1, channel_->Start());
        EXPECT_TRUE(Eventually([&] { return server_->GetPort() != 0; }));
        Settle();
    }
    ~WaitingRoom() {
        channel_->Stop();
        for (const Client& client : clients_)
            if (client.fd >= 0)
                ::close(client.fd);
        if (partner_ >= 0)
            ::close(partner_);
    }
    WaitingRoom(const WaitingRoom&) = delete;
    WaitingRoom& operator=(const WaitingRoom&) = delete;

    // A client that does `kind`, from `from`, connected now.
    void Add(Knocker kind, std::uint32_t from = INADDR_LOOPBACK) {
        clients_.push_back({kind, from, -1, 0, 0, false, {}, {}});
        Connect(clients_.back());
        Settle();
    }
    void PartnerConnects(bool pingsNow = true) {
        partner_ = Knock(server_->GetPort());
        nextPartnerPing_ = now_ + 500;
        if (pingsNow)
            PartnerPings();
        Settle();
    }
    void PartnerPings() {
        SendNow(partner_, KeepAliveFrame(PacketType::Ping, Tick()));
        Settle();
    }
    // Steps on for `ms` (at least one step), or until the partner's connection is closed.
    void Run(int ms) { RunWhile(ms, [] { return true; }); }
    // Steps on as Run does, until the partner is served.
    void RunUntilServed(int ms) {
        RunWhile(ms, [&] { return servedAt_ < 0; });
    }
    int Now() const { return now_; }
    // The connections served so far.
    int Served() const { return server_->Served(); }
    // When the partner was first served (the server's first ping reached it), or -1.
    int ServedAt() const { return servedAt_; }
    bool PartnerClosed() const { return partnerClosed_; }
    // The channel counts its peer as connected, and the partner was never closed.
    bool PartnerConnected() const { return !partnerClosed_ && channel_->IsConnected() == 1; }

private:
    struct Answer {
        DWORD tick;
        int due;
    };
    struct Client {
        Knocker kind;
        std::uint32_t from;
        int fd = -1;
        int since = 0;  // when it connected
        int acts = 0;   // what it sent since
        bool greeted = false;
        std::vector<std::uint8_t> inbox;
        std::vector<Answer> answers;  // not yet sent
    };

    DWORD Tick() const { return static_cast<DWORD>(1000 + now_); }

    template <class F>
    void RunWhile(int ms, F go) {
        const int end = now_ + ms;
        do {
            Step();
            if (partnerClosed_ || !go())
                return;
            now_ += StepMs;
        } while (now_ <= end);
    }
    void Step() {
        clock_->Set(Tick());
        Settle();
        for (int round = 0; round < 3; ++round) {
            for (Client& client : clients_) Act(client);
            PartnerActs();
            Settle();
        }
    }
    // Moves the I/O thread on, waking it at the current time, until three passes have
    // begun and ended after everything so far (the first pass to end may have begun
    // before): it has read what came, and taken, pinged or dropped what there was to.
    void Settle() {
        const unsigned target = server_->Passes() + 4;
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        for (unsigned seen = server_->Passes(); seen < target; seen = server_->Passes()) {
            clock_->Set(Tick());  // wakes the I/O thread
            if (!server_->WaitPasses(seen + 1, 100ms) && std::chrono::steady_clock::now() > end) {
                ADD_FAILURE() << "the channel makes no passes";
                return;
            }
        }
    }

    static int PeriodMs(Knocker kind) {
        switch (kind) {
        case Knocker::PingEverySecond:
        case Knocker::Dribble: return 1000;
        case Knocker::PingForever:
        case Knocker::Greeter:
        case Knocker::LateGreeter:
        case Knocker::GreeterThenPings: return 500;
        case Knocker::HalfFrames: return 900;
        default: return 0;
        }
    }
    void Connect(Client& client) {
        client.fd = Knock(server_->GetPort(), client.from);
        client.since = now_;
        client.acts = 0;
        client.greeted = false;
        client.inbox.clear();
        client.answers.clear();
        const std::vector<std::uint8_t> ping = KeepAliveFrame(PacketType::Ping, Tick());
        switch (client.kind) {
        case Knocker::OneByte:
        case Knocker::Dribble: SendNow(client.fd, ping.data(), 1); break;
        case Knocker::ByteThenEnd:
            SendNow(client.fd, ping.data(), 1);
            ::shutdown(client.fd, SHUT_WR);
            break;
        case Knocker::OnePing:
        case Knocker::PingEverySecond:
        case Knocker::PingForever:
        case Knocker::Greeter:
        case Knocker::LateGreeter:
        case Knocker::GreeterThenPings: SendNow(client.fd, ping); break;
        case Knocker::HalfFrames: SendNow(client.fd, ping.data(), ping.size() / 2); break;
        case Knocker::Silent: break;
        }
    }
    // What a client does at a step: it connects again when the server has closed its
    // connection, answers what it answers, and sends what it sends for ever.
    void Act(Client& client) {
        std::vector<Base::SmartPtr<CPacket>> frames;
        if (!TakeFrames(client.fd, client.inbox, frames)) {
            ::close(client.fd);
            Connect(client);
            return;
        }
        const bool greets = client.kind == Knocker::Greeter || client.kind == Knocker::LateGreeter ||
                            client.kind == Knocker::GreeterThenPings;
        for (const Base::SmartPtr<CPacket>& frame : frames)
            if (greets && !client.greeted && frame && frame->type == PacketType::Ping) {
                client.answers.push_back({frame->tick, now_ + (client.kind == Knocker::LateGreeter ? 900 : 0)});
                client.greeted = true;
            }
        SendDue(client.fd, client.answers);
        const int period = PeriodMs(client.kind);
        const int due = period == 0 ? 0 : (now_ - client.since) / period;
        if (due <= client.acts)
            return;
        client.acts = due;
        const std::vector<std::uint8_t> ping = KeepAliveFrame(PacketType::Ping, Tick());
        const std::size_t half = ping.size() / 2;
        switch (client.kind) {
        case Knocker::PingEverySecond:
        case Knocker::PingForever: SendNow(client.fd, ping); break;
        case Knocker::Greeter:
        case Knocker::LateGreeter:
            if (!client.greeted)
                SendNow(client.fd, ping);
            break;
        case Knocker::GreeterThenPings: SendNow(client.fd, ping); break;
        case Knocker::Dribble:
            if (due < static_cast<int>(ping.size()))
                SendNow(client.fd, ping.data() + due, 1);
            break;
        case Knocker::HalfFrames:
            SendNow(client.fd, ping.data() + (due % 2 == 1 ? half : 0), due % 2 == 1 ? ping.size() - half : half);
            break;
        default: break;
        }
    }
    // Sends the pongs that are due.
    void SendDue(int fd, std::vector<Answer>& answers) {
        while (!answers.empty() && answers.front().due <= now_) {
            SendNow(fd, KeepAliveFrame(PacketType::Pong, answers.front().tick));
            answers.erase(answers.begin());
        }
    }
    void PartnerActs() {
        if (partner_ < 0)
            return;
        std::vector<Base::SmartPtr<CPacket>> frames;
        if (!TakeFrames(partner_, partnerInbox_, frames)) {
            partnerClosed_ = true;
            ::close(partner_);
            partner_ = -1;
            return;
        }
        for (const Base::SmartPtr<CPacket>& frame : frames)
            if (frame && frame->type == PacketType::Ping) {
                if (servedAt_ < 0)
                    servedAt_ = now_;
                answers_.push_back({frame->tick, now_ + answerDelayMs_});
            }
        SendDue(partner_, answers_);
        if (now_ >= nextPartnerPing_) {
            SendNow(partner_, KeepAliveFrame(PacketType::Ping, Tick()));
            nextPartnerPing_ = now_ + 500;
        }
    }

    const int answerDelayMs_;
    CManualTickSource* const clock_ = new CManualTickSource(1000);  // held by the server and the channel
    const Base::SmartPtr<RoomServer> server_ = new RoomServer(clock_);
    const Base::SmartPtr<RoomChannel> channel_ = new RoomChannel(server_, clock_);
    std::vector<Client> clients_;
    int partner_ = -1;
    std::vector<std::uint8_t> partnerInbox_;
    std::vector<Answer> answers_;  // the partner's, not yet sent
    int nextPartnerPing_ = 0;
    int now_ = 0;
    int servedAt_ = -1;
    bool partnerClosed_ = false;
};

// What a connection served ahead of the partner costs it at most: the second the
// channel gives a connection to show that it is there while another waits, and a step.
constexpr int kTurnMs = 1500;

// Where the partner comes among the others: before them, when half of them have
// connected, or after them all.
enum class Arrives { First, Midway, Last };

struct Case {
    const char* name;
    std::vector<Knocker> kinds;  // client i does kinds[i % kinds.size()]
    int clients;
    bool ownAddresses;  // client i from 127.0.1.(i+1), else all from 127.0.0.1
    int partnerAtMs;    // after the clients ahead of it began
    Arrives arrives = Arrives::Last;
    int answerDelayMs = 0;  // how late the partner answers each of the server's pings
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

} // namespace

// Clients that make no progress towards the handshake, or that only seem to, more of
// them than the server has places, each connecting again the moment it is dropped, and
// the partner arriving among them: it is served within 30 s, and after at most about a
// second for each connection that came before it (those served before it included); its
// connection is never the one closed, and once served it stays served. The rows with
// the partner first (some of whose answers are slow) show that a live partner is not
// dropped for those who wait.
class ClientsWithoutProgress : public ::testing::TestWithParam<Case> {};

TEST_P(ClientsWithoutProgress, DoNotKeepOutThePartner) {
    const Case& c = GetParam();
    WaitingRoom room(c.answerDelayMs);
    const auto add = [&](int i) {
        const Knocker kind = c.kinds[static_cast<std::size_t>(i) % c.kinds.size()];
        room.Add(kind, c.ownAddresses ? OwnAddress(i + 1) : INADDR_LOOPBACK);
    };
    const int ahead = c.arrives == Arrives::First ? 0 : c.arrives == Arrives::Midway ? c.clients / 2 : c.clients;
    for (int i = 0; i < ahead; ++i) add(i);
    if (ahead > 0)
        room.Run(c.partnerAtMs);
    const int arrived = room.Now();
    room.PartnerConnects();
    for (int i = ahead; i < c.clients; ++i) add(i);
    room.RunUntilServed(60000);
    ASSERT_FALSE(room.PartnerClosed()) << "closed at " << room.Now() - arrived << " ms";
    ASSERT_GE(room.ServedAt(), 0) << "not served within 60 s";
    EXPECT_LE(room.ServedAt() - arrived, std::min(30000, (ahead + 1) * kTurnMs)) << ahead << " came before it";
    room.Run(10000);
    EXPECT_FALSE(room.PartnerClosed()) << "closed at " << room.Now() - arrived << " ms";
    EXPECT_TRUE(room.PartnerConnected());
}

const std::vector<Knocker> kMix = {Knocker::OnePing, Knocker::Silent, Knocker::OneByte, Knocker::ByteThenEnd};
const std::vector<Knocker> kSeemingMix = {Knocker::PingForever, Knocker::Greeter, Knocker::HalfFrames};

INSTANTIATE_TEST_SUITE_P(
    TcpDevice, ClientsWithoutProgress,
    ::testing::Values(Case{"Silent9", {Knocker::Silent}, 9, false, 2000},
                      Case{"Silent20", {Knocker::Silent}, 20, false, 2000},
                      Case{"OneByte9", {Knocker::OneByte}, 9, false, 2000},
                      Case{"OneByte20", {Knocker::OneByte}, 20, false, 2000},
                      Case{"OnePing9", {Knocker::OnePing}, 9, false, 2000},
                      Case{"OnePing20", {Knocker::OnePing}, 20, false, 2000},
                      Case{"ByteThenEnd9", {Knocker::ByteThenEnd}, 9, false, 2000},
                      Case{"ByteThenEnd20", {Knocker::ByteThenEnd}, 20, false, 2000},
                      Case{"MixFromOwnAddresses9", kMix, 9, true, 2000},
                      Case{"MixFromOwnAddresses20", kMix, 20, true, 2000},
                      Case{"MixPartnerAmongTheFirst20", kMix, 20, true, 0},
                      Case{"MixPartnerLate20", kMix, 20, true, 20000},
                      Case{"Dribble20", {Knocker::Dribble}, 20, false, 2000},
                      Case{"PingForever9First", {Knocker::PingForever}, 9, false, 0, Arrives::First},
                      Case{"PingForever9Midway", {Knocker::PingForever}, 9, false, 2000, Arrives::Midway},
                      Case{"PingForever9Last", {Knocker::PingForever}, 9, false, 2000},
                      Case{"PingForever20First", {Knocker::PingForever}, 20, false, 0, Arrives::First},
                      Case{"PingForever20Midway", {Knocker::PingForever}, 20, false, 2000, Arrives::Midway},
                      Case{"PingForever20Last", {Knocker::PingForever}, 20, false, 2000},
                      Case{"Greeter9First", {Knocker::Greeter}, 9, false, 0, Arrives::First},
                      Case{"Greeter9Midway", {Knocker::Greeter}, 9, false, 2000, Arrives::Midway},
                      Case{"Greeter9Last", {Knocker::Greeter}, 9, false, 2000},
                      Case{"Greeter20First", {Knocker::Greeter}, 20, false, 0, Arrives::First},
                      Case{"Greeter20Midway", {Knocker::Greeter}, 20, false, 2000, Arrives::Midway},
                      Case{"Greeter20Last", {Knocker::Greeter}, 20, false, 2000},
                      Case{"LateGreeter20Last", {Knocker::LateGreeter}, 20, false, 2000},
                      Case{"GreeterThenPings20Last", {Knocker::GreeterThenPings}, 20, false, 2000},
                      Case{"HalfFrames20Last", {Knocker::HalfFrames}, 20, false, 2000},
                      Case{"SeemingMixFromOwnAddresses20Midway", kSeemingMix, 20, true, 2000, Arrives::Midway},
                      // The partner answers each of the server's pings 400 ms late.
                      Case{"SlowPartnerAmongPingers20Last", {Knocker::PingForever}, 20, false, 2000, Arrives::Last,
                           400},
                      Case{"SlowPartnerAmongGreeters20Midway", {Knocker::Greeter}, 20, false, 2000, Arrives::Midway,
                           400},
                      // The partner served, and twenty arriving before its slow answer came.
                      Case{"SlowPartnerMidHandshake20", kSeemingMix, 20, false, 0, Arrives::First, 400},
                      // A partner on a loaded machine, its answers 1.2 s late: alone, and with
                      // one connection beside it that has sent nothing, or one byte, and holds
                      // no place.
                      Case{"SlowerPartnerAlone", {Knocker::Silent}, 0, false, 0, Arrives::First, 1200},
                      Case{"SlowerPartnerBesideASilentOne", {Knocker::Silent}, 1, false, 0, Arrives::First, 1200},
                      Case{"SlowerPartnerBesideAOneByteOne", {Knocker::OneByte}, 1, false, 0, Arrives::First, 1200}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The connections closed to make room for newcomers are told under a reason of their
// own, and folded as refusals are: a minute of twenty clients that send one byte and
// connect again the moment they are dropped costs two lines, however many were closed.
TEST(TcpDevice, ConnectionsClosedToMakeRoomAreLoggedUnderTheirOwnReasonAndFolded) {
    LogPath();
    const std::size_t mark = LogText().size();
    {
        WaitingRoom room;
        for (int i = 0; i < 20; ++i) room.Add(Knocker::OneByte, OwnAddress(i + 1));
        room.Run(60000);
    }
    // The channel's own lines about the sessions it served are not the device's.
    std::string log;
    std::istringstream all(LogText().substr(mark));
    for (std::string line; std::getline(all, line);)
        if (line.find("CBaseChannel") == std::string::npos && line.find("TcpDevice - ") == std::string::npos)
            log += line + "\n";
    const std::string reason = "(no progress while waiting, its place given to a newcomer)";
    std::size_t lines = 0;
    for (std::size_t at = log.find(reason); at != std::string::npos; at = log.find(reason, at + 1)) ++lines;
    EXPECT_EQ(2u, lines) << log.substr(0, 4000);
    EXPECT_NE(std::string::npos, log.find("refused a connection from 127.0.1.")) << log.substr(0, 4000);
    EXPECT_NE(std::string::npos, log.find(" more connections " + reason + " from 127.0.1.")) << log.substr(0, 4000);
    EXPECT_LT(log.size(), 4096u) << log.substr(0, 4000);
}

// Clients that ping every second for ever and never answer look, while they wait, just
// like the partner: only serving one tells them apart, which costs it its time to
// greet. The partner keeps its place all the same, and is served in its turn: after at
// most the connections that came before it, whatever their number.
class ClientsThatPingForever : public ::testing::TestWithParam<int> {};

TEST_P(ClientsThatPingForever, DoNotTakeThePartnersTurn) {
    const int clients = GetParam();
    WaitingRoom room;
    for (int i = 0; i < clients; ++i) room.Add(Knocker::PingEverySecond);
    room.Run(2000);
    const int servedBefore = room.Served();
    room.PartnerConnects();
    room.RunUntilServed((clients + 2) * WaitingRoom::HandshakeDeadlineMs);
    EXPECT_FALSE(room.PartnerClosed());
    ASSERT_GE(room.ServedAt(), 0);
    EXPECT_LE(room.Served() - servedBefore, clients + 1) << "connections served, the partner's included";
}

INSTANTIATE_TEST_SUITE_P(TcpDevice, ClientsThatPingForever, ::testing::Values(9, 20));

// Every place taken, the last by a client that sent one byte just before the partner
// connected, and the partner's ping not yet there when it connects: the partner is not
// the one closed; it waits its turn and is served once those ahead hold nothing.
TEST(TcpDevice, AOneByteSenderJustBeforeThePartnerDoesNotGetThePartnerClosed) {
    WaitingRoom room;
    room.Add(Knocker::Silent);
    room.Run(0);
    ASSERT_EQ(1, room.Served());
    for (std::size_t i = 1; i < CTcpServerDevice::MaxWaiting; ++i) room.Add(Knocker::OnePing);
    room.Add(Knocker::OneByte);
    room.PartnerConnects(false);
    room.PartnerPings();
    room.Run(0);
    EXPECT_FALSE(room.PartnerClosed());
    room.RunUntilServed(30000);
    EXPECT_FALSE(room.PartnerClosed());
    EXPECT_GE(room.ServedAt(), 0);
}

// Refused connections that come from many addresses in turn (here 17 and 200 addresses
// of this machine, each knocking again and again) cost a few lines per reason, not one
// per connection or per address: the first refusal is told at once, and the rest are
// counted into one line naming a few of the addresses.
class RefusedFromManyAddresses : public ::testing::TestWithParam<int> {};

TEST_P(RefusedFromManyAddresses, KeepTheLogSmall) {
    LogPath();
    const int addresses = GetParam();
    Base::SmartPtr<CTcpServerDevice> server = new CTcpServerDevice(0);
    server->AcceptOnlyFrom(u"10.9.8.7");
    ASSERT_EQ(1, server->Open());
    const std::size_t mark = LogText().size();
    for (int i = 0; i < 4000; ++i) {
        const int k = i % addresses;
        const int fd = Knock(server->GetPort(), (127u << 24) | ((1u + k / 250) << 8) | (1u + k % 250));
        ASSERT_GE(fd, 0);
        EXPECT_EQ(0, server->IsReady());
        ::close(fd);
    }
    server->CloseAll();
    const std::string log = LogText().substr(mark);
    EXPECT_LT(log.size(), 64u * 1024) << log.substr(0, 2000);
    EXPECT_NE(std::string::npos, log.find("refused a connection from 127.0.1.1 (not the chosen peer)")) << log;
    EXPECT_NE(std::string::npos,
              log.find("refused 3999 more connections (not the chosen peer) from 127.0.1.2, 127.0.1.3, 127.0.1.4, "
                       "127.0.1.5 and others"))
        << log;
}

INSTANTIATE_TEST_SUITE_P(TcpDevice, RefusedFromManyAddresses, ::testing::Values(17, 200));

namespace {

// Answers the server's first ping and sends one of its own; false when no ping came.
bool Greet(int fd) {
    std::vector<std::uint8_t> inbox;
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < end) {
        std::vector<Base::SmartPtr<CPacket>> frames;
        if (!TakeFrames(fd, inbox, frames))
            return false;
        for (const Base::SmartPtr<CPacket>& frame : frames)
            if (frame && frame->type == PacketType::Ping) {
                SendNow(fd, KeepAliveFrame(PacketType::Pong, frame->tick));
                SendNow(fd, KeepAliveFrame(PacketType::Ping, 1));
                return true;
            }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

enum class Waits { Nobody, Silent, OneByte, Pinging };

struct ReaderCase {
    const char* name;
    Waits waits;            // what waits at the server meanwhile, from the partner's address
    int receiveBuffer;      // the partner's (0: the system's)
    std::size_t readBytes;  // what the partner takes every 20 ms
};

std::ostream& operator<<(std::ostream& out, const ReaderCase& c) { return out << c.name; }

} // namespace

// The partner served, and reading a large call of the server's at its own steady pace
// (the pings sent meanwhile queue behind it), while another connection from its address
// waits that sent nothing, or one byte, or that pings as a client waiting its turn does:
// the first two hold no place, and the partner's reads are signs of life all the same,
// so its session lasts as it does when nobody waits; and the I/O thread still waits
// between passes for something to do, as it does when nobody waits (a few dozen passes
// in two seconds, not hundreds of thousands).
class APartnerReadingALargeCall : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(APartnerReadingALargeCall, KeepsItsSessionAndTheIoThreadWaits) {
    const ReaderCase& c = GetParam();
    const Base::SmartPtr<RoomServer> server = new RoomServer(CTickSource::System());
    const Base::SmartPtr<RoomChannel> channel = new RoomChannel(server, CTickSource::System());
    channel->set_CompressionEnabled(0);
    ASSERT_EQ(1, channel->Start());
    ASSERT_TRUE(Eventually([&] { return server->GetPort() != 0; }));
    const int partner = Knock(server->GetPort(), INADDR_LOOPBACK, c.receiveBuffer);
    ASSERT_GE(partner, 0);
    ASSERT_TRUE(Greet(partner));
    ASSERT_TRUE(Eventually([&] { return channel->IsConnected() == 1; }));
    int waiting = -1;
    if (c.waits != Waits::Nobody) {
        waiting = Knock(server->GetPort());
        ASSERT_GE(waiting, 0);
    }
    if (c.waits == Waits::OneByte) {
        const std::uint8_t byte = 0x34;  // a frame's first byte
        SendNow(waiting, &byte, 1);
    }

    CCallbackParams big(Pattern(64u << 20, 7), new Base::ByteArray());
    EXPECT_EQ(0, channel->SendRPC(u"Big", big, 0));  // returns with most of it unsent
    std::vector<std::uint8_t> buffer(c.readBytes);
    std::size_t read = 0;
    DWORD pings = 0;
    const auto readFor = [&](std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            const ssize_t n = ::recv(partner, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n > 0)
                read += static_cast<std::size_t>(n);
            if (c.waits == Waits::Pinging && ++pings % 20 == 1)  // twice a second
                SendNow(waiting, KeepAliveFrame(PacketType::Ping, pings));
            std::this_thread::sleep_for(20ms);
        }
    };
    readFor(2000ms);  // five pings have queued by now
    const unsigned before = server->Passes();
    readFor(2000ms);
    const unsigned passes = server->Passes() - before;
    EXPECT_EQ(1, channel->IsConnected()) << "dropped after the partner read " << read << " bytes";
    EXPECT_LT(passes, 2000u) << "passes of the I/O thread in two seconds";
    channel->Stop();
    if (waiting >= 0)
        ::close(waiting);
    ::close(partner);
}

INSTANTIATE_TEST_SUITE_P(
    TcpDevice, APartnerReadingALargeCall,
    ::testing::Values(ReaderCase{"SlowlyWhileNobodyWaits", Waits::Nobody, 4096, 16384},
                      ReaderCase{"SlowlyWhileASilentConnectionWaits", Waits::Silent, 4096, 16384},
                      ReaderCase{"SlowlyWhileAOneByteConnectionWaits", Waits::OneByte, 4096, 16384},
                      ReaderCase{"SlowlyWhileAPingingConnectionWaits", Waits::Pinging, 4096, 16384},
                      ReaderCase{"BrisklyWhileNobodyWaits", Waits::Nobody, 0, 65536},
                      ReaderCase{"BrisklyWhileAOneByteConnectionWaits", Waits::OneByte, 0, 65536},
                      ReaderCase{"BrisklyWhileAPingingConnectionWaits", Waits::Pinging, 0, 65536}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });
