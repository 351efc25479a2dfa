#pragma once
// A client that speaks the channel's frames by hand over one TCP connection, so a test
// can do what a hostile machine on the link would: flood pings before any handshake,
// send calls and never read their answers, send compressed calls that expand to far
// more than they weigh, or send bytes that are no frames at all.
#include "base/ByteArray.h"
#include "base/SmartPtr.h"
#include "transportsex/Packet.h"

#include <cstdint>
#include <string>
#include <vector>

#include <netinet/in.h>

namespace TransportsSystemTest {

class HostileClient {
public:
    // Connects to 127.0.0.1:port, from the local address `from` (host order; any
    // 127.x.y.z is this machine's own) when one is given, trying for up to ten seconds;
    // IsConnected says whether it did. Sends and receives give up after two seconds
    // without progress.
    explicit HostileClient(unsigned port, std::uint32_t from = INADDR_ANY);
    ~HostileClient();
    HostileClient(const HostileClient&) = delete;
    HostileClient& operator=(const HostileClient&) = delete;

    bool IsConnected() const { return fd_ >= 0; }
    // How long sends and receives wait without progress (two seconds at first).
    void SetPatience(int milliseconds) { waitMs_ = milliseconds; }
    void Close();
    // Closes the sending end only: the peer reads the end of the stream, and this side
    // still sees the peer close.
    void CloseSending();

    // Sends bytes as they are; false when the connection is gone or they did not go.
    bool SendRaw(const void* data, std::size_t length);
    bool SendPacket(const Transports::CPacket& packet);
    bool SendPing(std::uint32_t tick);
    bool SendPong(std::uint32_t tick);
    // A call frame; compressed with zstd (level 3) when `compress` is set.
    bool SendCall(std::uint16_t callId, const char16_t* name, Base::SmartPtr<Base::ByteArray> input,
                  bool compress = false);

    // The next frame, or null when none came in time or the stream broke.
    Base::SmartPtr<Transports::CPacket> ReadPacket();
    // Waits up to `waitMs` for bytes, then adds the frames that have come whole to
    // `frames`, in order (the start of one still on its way is kept for the next call);
    // false once the peer has closed the connection. Not to be mixed with ReadPacket.
    bool TakeFrames(int waitMs, std::vector<Base::SmartPtr<Transports::CPacket>>& frames);
    // Answers the peer's pings until one of them has been answered; true then.
    bool Handshake();
    // Sends a call and reads until its answer comes, answering pings meanwhile; null
    // when it does not come. `foreign` collects answers to ids this call did not use.
    Base::SmartPtr<Base::ByteArray> Call(std::uint16_t callId, const char16_t* name,
                                         Base::SmartPtr<Base::ByteArray> input,
                                         std::vector<Base::SmartPtr<Transports::CPacket>>* foreign = nullptr);
    // Takes up to `count` bytes off the connection without waiting and throws them away,
    // as a reader on a slow link would; false once the peer has closed the connection.
    bool Drain(std::size_t count);
    // Waits up to `seconds` for the peer to close the connection; true when it did.
    bool WaitClosedByPeer(int seconds);

private:
    bool ReadExactly(std::uint8_t* buffer, std::size_t length);

    int fd_ = -1;
    int waitMs_ = 2000;
    std::vector<std::uint8_t> inbox_;  // bytes TakeFrames took that are no whole frame yet
};

// The requests of the remote file system, written as its client writes them.
Base::SmartPtr<Base::ByteArray> PathRequest(const std::u16string& path);
Base::SmartPtr<Base::ByteArray> OpenForReadingRequest(const std::u16string& path);
Base::SmartPtr<Base::ByteArray> ReadRequest(std::uint32_t handle, std::uint32_t count);

// A figure of /proc/<pid>/status in KiB ("VmHWM", "VmRSS"); 0 when it cannot be read.
std::uint64_t ProcessMemoryKiB(int pid, const std::string& field);

} // namespace TransportsSystemTest
