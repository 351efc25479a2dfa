/*
 * Speaks the channel's frames over one plain TCP socket. Sending goes from a packet through
 * SendPacket's serialized frame to SendRaw; reading goes through ReadPacket, which takes exactly
 * one frame off the socket, or TakeFrames, which gathers bytes in inbox_. ReadPacket does not look
 * in inbox_, so bytes held there are lost to it. Waiting is done in poll and the transfers
 * themselves do not block, so a stalled peer cannot hang a test. An fd_ of -1 means not connected;
 * a failed send or read leaves fd_ open until Close. The free functions at the end build request
 * payloads and read a process's memory figures.
 */
#include "HostileClient.h"

#include "base/MemoryStream.h"
#include "base/Primitive.h"
#include "base/String.h"
#include "transportsex/PacketCompressor.h"
#include "transportsex/PacketParser.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TransportsSystemTest {

namespace {

// Hang-up and error count as ready, so the send or recv that follows reports the broken connection
// at once instead of the wait running out. A time-out and a failed poll both give false.
bool WaitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, timeoutMs) == 1 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
}

} // namespace

HostileClient::HostileClient(unsigned port, std::uint32_t from) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The local port stays 0, so the system picks a free one and many clients can share one source
    // address.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        // Each try takes a new socket, because POSIX leaves the state of a socket unspecified once
        // its connect has failed.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if ((from == INADDR_ANY || ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0) &&
            ::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0)
            return;
        ::close(fd_);
        fd_ = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

HostileClient::~HostileClient() { Close(); }

void HostileClient::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    // Makes a second Close, such as the destructor's after an explicit one, do nothing; the system
    // may have given the old number to another file by then.
    fd_ = -1;
}

void HostileClient::CloseSending() {
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_WR);
}

// The wait starts afresh after each piece that goes out, so a large buffer may take far longer
// than waitMs_ in all. On false, part of the data may already have been sent, and the peer may be
// left in the middle of a frame.
bool HostileClient::SendRaw(const void* data, std::size_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (fd_ >= 0 && length > 0) {
        if (!WaitFor(fd_, POLLOUT, waitMs_))
            return false;
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE
        // and end the test program. MSG_DONTWAIT keeps a large send from blocking beyond the
        // patience.
        const ssize_t n = ::send(fd_, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return fd_ >= 0;
}

bool HostileClient::SendPacket(const Transports::CPacket& packet) {
    std::vector<std::uint8_t> frame(packet.GetFrameSize());
    return packet.Serialize(frame.data(), static_cast<unsigned>(frame.size())) && SendRaw(frame.data(), frame.size());
}

bool HostileClient::SendPing(std::uint32_t tick) {
    Transports::CPacket ping;
    ping.type = Transports::PacketType::Ping;
    ping.tick = tick;
    return SendPacket(ping);
}

bool HostileClient::SendPong(std::uint32_t tick) {
    Transports::CPacket pong;
    pong.type = Transports::PacketType::Pong;
    pong.tick = tick;
    return SendPacket(pong);
}

bool HostileClient::SendCall(std::uint16_t callId, const char16_t* name, Base::SmartPtr<Base::ByteArray> input,
                             bool compress) {
    Base::SmartPtr<Transports::CPacket> call = new Transports::CPacket();
    call->InitRpcCallPacket(callId, name, input);
    if (compress) {
        Transports::CPacketCompressor compressor;
        compressor.StartPool();
        compressor.Compress(call, Transports::CompressionType::Zstd, 3);
        compressor.StopPool();
    }
    return SendPacket(*call);
}

// Bytes taken before a failure are not put back: after a time-out inside a frame, the next read
// starts in the middle of it. A length of 0 succeeds while the socket is open, which lets
// ReadPacket accept a frame without a body.
bool HostileClient::ReadExactly(std::uint8_t* buffer, std::size_t length) {
    while (fd_ >= 0 && length > 0) {
        if (!WaitFor(fd_, POLLIN, waitMs_))
            return false;
        const ssize_t n = ::recv(fd_, buffer, length, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        buffer += n;
        length -= static_cast<std::size_t>(n);
    }
    return fd_ >= 0;
}

Base::SmartPtr<Transports::CPacket> HostileClient::ReadPacket() {
    std::uint8_t head[Transports::CPacketParser::HeaderSize];
    Transports::PacketHeader header;
    if (!ReadExactly(head, sizeof head) ||
        Transports::CPacketParser::ValidateHeader(head, sizeof head, header) != Transports::HeaderCheck::Valid)
        return nullptr;
    std::vector<std::uint8_t> body(header.length);
    if (!ReadExactly(body.data(), body.size()))
        return nullptr;
    return Transports::CPacketParser::ParsePacket(header, body.data(), body.size());
}

// Takes at most 4096 bytes a call, so a larger frame builds up in inbox_ over several calls.
// Entries are whatever ParsePacket returned, and callers test them for null.
bool HostileClient::TakeFrames(int waitMs, std::vector<Base::SmartPtr<Transports::CPacket>>& frames) {
    if (fd_ < 0)
        return false;
    if (WaitFor(fd_, POLLIN, waitMs)) {
        std::uint8_t buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return false;
        if (n > 0)
            inbox_.insert(inbox_.end(), buffer, buffer + n);
    }
    using Transports::CPacketParser;
    Transports::PacketHeader header;
    // The order of the tests matters: the size check guards the header read, and ValidateHeader
    // fills in the length the last test uses. With a 12-byte header and a length of 4, 20 bytes
    // give one frame of 16 and leave 4 for the next call.
    while (inbox_.size() >= CPacketParser::HeaderSize &&
           CPacketParser::ValidateHeader(inbox_.data(), CPacketParser::HeaderSize, header) ==
               Transports::HeaderCheck::Valid &&
           inbox_.size() >= CPacketParser::HeaderSize + header.length) {
        frames.push_back(CPacketParser::ParsePacket(header, inbox_.data() + CPacketParser::HeaderSize, header.length));
        const std::size_t frame = CPacketParser::HeaderSize + header.length;
        inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(frame));
    }
    return true;
}

// Frames other than pings are skipped, up to 100 in all, so a peer that keeps sending them cannot
// hold the caller for ever.
bool HostileClient::Handshake() {
    for (int i = 0; i < 100; ++i) {
        Base::SmartPtr<Transports::CPacket> packet = ReadPacket();
        if (!packet)
            return false;
        if (packet->type == Transports::PacketType::Ping)
            return SendPong(packet->tick);
    }
    return false;
}

Base::SmartPtr<Base::ByteArray> HostileClient::Call(std::uint16_t callId, const char16_t* name,
                                                    Base::SmartPtr<Base::ByteArray> input,
                                                    std::vector<Base::SmartPtr<Transports::CPacket>>* foreign) {
    if (!SendCall(callId, name, input))
        return nullptr;
    // The patience applies to each read, not to the whole call, so regular pings can stretch the
    // wait; the count of packets bounds it.
    for (int i = 0; i < 10000; ++i) {
        Base::SmartPtr<Transports::CPacket> packet = ReadPacket();
        if (!packet)
            return nullptr;
        if (packet->type == Transports::PacketType::Ping)
            SendPong(packet->tick);
        else if (packet->type == Transports::PacketType::RpcResponse) {
            if (packet->callId == callId)
                return packet->payload;
            if (foreign != nullptr)
                foreign->push_back(packet);
        }
    }
    return nullptr;
}

// The count must be above 0, since a recv of no bytes returns 0, which is taken here for the end
// of the stream.
bool HostileClient::Drain(std::size_t count) {
    if (fd_ < 0)
        return false;
    std::vector<std::uint8_t> buffer(count);
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
}

// Reads and discards what still arrives, because the end of the stream shows only after the bytes
// before it. Waiting in slices of 200 ms keeps the deadline checked on a quiet connection.
bool HostileClient::WaitClosedByPeer(int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::uint8_t buffer[4096];
    while (fd_ >= 0 && std::chrono::steady_clock::now() < end) {
        if (!WaitFor(fd_, POLLIN, 200))
            continue;
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return true;
    }
    return false;
}

Base::SmartPtr<Base::ByteArray> PathRequest(const std::u16string& path) {
    Base::MemoryStream request;
    Base::WritePrimitive(&request, Base::String(path.c_str()));
    return request.ToArray();
}

Base::SmartPtr<Base::ByteArray> OpenForReadingRequest(const std::u16string& path) {
    Base::MemoryStream request;
    Base::WritePrimitive(&request, Base::String(path.c_str()));
    for (const std::uint32_t field : {0x80000000u /* GENERIC_READ */, 1u /* FILE_SHARE_READ */, 3u /* OPEN_EXISTING */, 0u})
        Base::WritePrimitive(&request, field);
    return request.ToArray();
}

Base::SmartPtr<Base::ByteArray> ReadRequest(std::uint32_t handle, std::uint32_t count) {
    Base::MemoryStream request;
    Base::WritePrimitive(&request, handle);
    Base::WritePrimitive(&request, count);
    return request.ToArray();
}

std::uint64_t ProcessMemoryKiB(int pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon keeps a longer field name with the same start from matching. For "VmRSS:
        // 5120 kB" the number is read after the colon, past the blanks, and gives 5120.
        if (line.rfind(field + ":", 0) != 0)
            continue;
        std::istringstream value(line.substr(field.size() + 1));
        std::uint64_t kib = 0;
        value >> kib;
        return kib;
    }
    return 0;
}

} // namespace TransportsSystemTest
