// The TCP devices on their own, driven the way the channel's I/O thread drives them.
#include "transportsex/AsyncOperationData.h"
#include "transportsex/Socket.h"
#include "transportsex/TcpClientDevice.h"
#include "transportsex/TcpServerDevice.h"
#include "transportsex/TcpUtil.h"

#include "ChannelTestSupport.h"
#include "ExpectThrow.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <fcntl.h>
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
// 127.x.y.z address is this machine's own).
int Knock(DWORD port, std::uint32_t from = INADDR_LOOPBACK) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

// Whether the server has closed the connection (nothing else is ever sent to it here).
bool ClosedByServer(int fd) {
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

std::uint16_t LocalPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// The server with the connection it serves in view.
class ServerInView : public CTcpServerDevice {
public:
    ServerInView() : CTcpServerDevice(0) {}
    std::uint16_t ServedPeerPort() const {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (!socket.IsOpen() || ::getpeername(socket.GetDescriptor(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return 0;
        return ntohs(address.sin_port);
    }
    // What the I/O thread does when the listener is ready.
    void Notice() {
        std::vector<Platform::CEvent::WaitFd> fds;
        GetWaitDescriptors(fds);
        for (const auto& fd : fds)
            if (fd.fd != socket.GetDescriptor())
                OnDescriptorReady(fd);
    }
};

} // namespace

// Clients that hold silent connections and reconnect the moment they are dropped, more
// of them than the queue has places, while a client that sends its ping at once (and,
// when refused, tries again after the channel's growing pauses of 100 ms to 4 s)
// connects. Time is counted by hand in 100 ms steps: the server drops the silent
// connection it serves after a 5 s handshake deadline, and between steps each dropped
// silent client has reconnected several times. The speaking client is served within a
// few deadlines, however many silent ones there are.
class SilentReconnectingClients : public ::testing::TestWithParam<int> {};

TEST_P(SilentReconnectingClients, DoNotKeepOutAClientThatSpeaksAtOnce) {
    constexpr int kStepMs = 100;
    constexpr int kHandshakeDeadlineMs = 5000;
    constexpr int kReconnectsPerStep = 3;
    ServerInView server;
    ASSERT_EQ(1, server.Open());
    std::vector<int> silent(GetParam(), -1);
    const auto reconnectSilent = [&] {
        for (int round = 0; round < kReconnectsPerStep; ++round) {
            for (int& fd : silent)
                if (fd < 0 || ClosedByServer(fd)) {
                    if (fd >= 0)
                        ::close(fd);
                    fd = Knock(server.GetPort());
                }
            server.Notice();
        }
    };
    silent[0] = Knock(server.GetPort());
    ASSERT_TRUE(Eventually([&] { return server.IsReady() == 1; }));
    reconnectSilent();

    int speaker = -1;
    int nextTryMs = 0;
    int pauseMs = 100;
    int servedAtMs = -1;
    for (int nowMs = 0; nowMs <= 60000 && servedAtMs < 0; nowMs += kStepMs) {
        if (speaker >= 0 && ClosedByServer(speaker)) {
            ::close(speaker);
            speaker = -1;
            nextTryMs = nowMs + pauseMs;
            pauseMs = std::min(pauseMs * 2, 4000);
        }
        if (speaker < 0 && nowMs >= nextTryMs) {
            speaker = Knock(server.GetPort());
            ASSERT_EQ(1, ::send(speaker, "p", 1, MSG_NOSIGNAL));
            server.Notice();
        }
        if (nowMs > 0 && nowMs % kHandshakeDeadlineMs == 0) {
            server.Close();
            server.IsReady();
            if (speaker >= 0 && server.ServedPeerPort() == LocalPort(speaker))
                servedAtMs = nowMs;
        }
        reconnectSilent();
    }
    for (int fd : silent) ::close(fd);
    if (speaker >= 0)
        ::close(speaker);
    ASSERT_GE(servedAtMs, 0) << "not served within 60 s";
    EXPECT_LE(servedAtMs, 30000);
}

INSTANTIATE_TEST_SUITE_P(TcpDevice, SilentReconnectingClients, ::testing::Values(9, 20));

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
