#pragma once
// Helpers of the channel tests: a status recorder, procedures, a channel over any
// device with a replaceable clock, a hand-driven peer on a pipe end, the process log.
#include "base/ByteArray.h"
#include "base/CLog.h"
#include "base/Exception.h"
#include "transportsex/AsyncOperationData.h"
#include "transportsex/BaseChannel.h"
#include "transportsex/Packet.h"
#include "transportsex/PacketParser.h"
#include "testsupport/PipeDevice.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace TransportsTest {

using namespace std::chrono_literals;

// Waits for what must happen; never reached in a passing test. Wide enough for the
// slowest build (ThreadSanitizer expanding calls of tens of MiB) on a loaded machine.
constexpr auto kDeadline = 60s;

// Polls `done` until it holds or the deadline passes.
template <class F>
bool Eventually(F done, std::chrono::milliseconds deadline = kDeadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Records every status report.
class StatusRecorder : public Base::CTypedCallback<Transports::ChannelStatus> {
public:
    void OnStatus(Transports::ChannelStatus value) override {
        std::lock_guard<std::mutex> hold(mutex_);
        values_.push_back(value);
        changed_.notify_all();
    }
    bool WaitForCount(std::size_t count) {
        std::unique_lock<std::mutex> hold(mutex_);
        return changed_.wait_for(hold, kDeadline, [&] { return values_.size() >= count; });
    }
    std::vector<Transports::ChannelStatus> Values() {
        std::lock_guard<std::mutex> hold(mutex_);
        return values_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Transports::ChannelStatus> values_;
};

// Answers with its input.
class EchoProcedure : public Transports::CChannelCallback {
public:
    void Invoke(Transports::CCallbackParams& params) override { params.outputBuffer = params.inputBuffer; }
};

// Fails as a procedure does.
class FailProcedure : public Transports::CChannelCallback {
public:
    void Invoke(Transports::CCallbackParams&) override {
        Base::Throw<Base::InvalidOperationException>(u"procedure failed");
    }
};

// Blocks until opened, so a test can hold a call inside the peer.
class GateProcedure : public Transports::CChannelCallback {
public:
    void Invoke(Transports::CCallbackParams& params) override {
        std::unique_lock<std::mutex> hold(mutex_);
        ++entered_;
        changed_.notify_all();
        changed_.wait_for(hold, kDeadline, [&] { return open_; });
        params.outputBuffer = params.inputBuffer;
    }
    bool WaitEntered(int count) {
        std::unique_lock<std::mutex> hold(mutex_);
        return changed_.wait_for(hold, kDeadline, [&] { return entered_ >= count; });
    }
    void Open() {
        std::lock_guard<std::mutex> hold(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int entered_ = 0;
    bool open_ = false;
};

// A base channel over any device, with its settings and queue within reach.
class TestChannel : public Transports::CBaseChannel {
public:
    TestChannel(Base::SmartPtr<StatusCallback> callback, Base::SmartPtr<Transports::CBaseDevice> dev,
                Base::SmartPtr<Transports::CTickSource> clock)
        : CBaseChannel(callback) {
        device = dev;
        tickSource = clock;
    }
    ~TestChannel() override { Stop(); }

    using CBaseChannel::dropStalledWriter;
    using CBaseChannel::lostPeerTimeout;
    using CBaseChannel::maxRoundTrip;
    using CBaseChannel::pingIntervalConnected;
    using CBaseChannel::pingIntervalDeviceReady;
    Transports::ChannelState State() const { return GetState(); }
    int QueuedPings() { return queue.GetPingCount(); }
};

inline Base::SmartPtr<Base::ByteArray> Pattern(unsigned size, unsigned seed = 1) {
    Base::SmartPtr<Base::ByteArray> bytes = new Base::ByteArray(size);
    std::uint32_t x = seed * 2654435761u + 1;
    unsigned char* p = bytes->get_Data();
    for (unsigned i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        p[i] = static_cast<unsigned char>(x >> 24);
    }
    return bytes;
}

// Text-like bytes that every algorithm shrinks.
inline Base::SmartPtr<Base::ByteArray> Compressible(unsigned size, unsigned seed = 1) {
    static const char words[] = "folder/file.txt sync alpha beta 0123456789 ";
    Base::SmartPtr<Base::ByteArray> bytes = new Base::ByteArray(size);
    unsigned char* p = bytes->get_Data();
    for (unsigned i = 0; i < size; ++i) p[i] = static_cast<unsigned char>(words[(i * 7 + seed + i / 97) % (sizeof words - 1)]);
    return bytes;
}

inline bool SameBytes(const Base::ByteArray& a, const Base::ByteArray& b) {
    return a.get_Length() == b.get_Length() &&
           (a.get_Length() == 0 || std::equal(a.get_Data(), a.get_Data() + a.get_Length(), b.get_Data()));
}

// Plays the peer by hand on one pipe end: reads and writes whole frames through the
// device contract, waiting on the operation events as the I/O thread does.
class RawPeer {
public:
    explicit RawPeer(Base::SmartPtr<Transports::CPipeDevice> end) : end_(end) { end_->Open(); }
    // Closing takes back any operation the pipe still holds for this peer.
    ~RawPeer() { end_->Close(); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    // The next frame, or null when none arrives in time or it does not parse.
    Base::SmartPtr<Transports::CPacket> ReadFrame() {
        std::uint8_t header[Transports::CPacketParser::HeaderSize];
        Transports::PacketHeader parsed;
        if (!ReadExactly(header, sizeof header) ||
            Transports::CPacketParser::ValidateHeader(header, sizeof header, parsed) != Transports::HeaderCheck::Valid)
            return nullptr;
        std::vector<std::uint8_t> body(parsed.length);
        if (!ReadExactly(body.data(), body.size()))
            return nullptr;
        return Transports::CPacketParser::ParsePacket(parsed, body.data(), body.size());
    }

    bool WriteFrame(const Base::SmartPtr<Transports::CPacket>& packet) {
        std::vector<std::uint8_t> frame(packet->GetFrameSize());
        if (!packet->Serialize(frame.data(), static_cast<unsigned>(frame.size())))
            return false;
        return Write(frame.data(), static_cast<DWORD>(frame.size()));
    }

    bool Write(const void* bytes, DWORD length) {
        DWORD moved = 0;
        const int result = end_->WriteAsync(bytes, length, &moved, &writeOp_.overlapped);
        return Finish(writeOp_, result, moved) == length;
    }

    bool SendKeepAlive(std::uint8_t type, DWORD tick) {
        Base::SmartPtr<Transports::CPacket> packet = new Transports::CPacket();
        packet->type = type;
        packet->tick = tick;
        return WriteFrame(packet);
    }

    bool ReadExactly(std::uint8_t* buffer, std::size_t length) {
        std::size_t got = 0;
        while (got < length) {
            DWORD moved = 0;
            const int result = end_->ReadAsync(buffer + got, static_cast<DWORD>(length - got), &moved, &readOp_.overlapped);
            const DWORD n = Finish(readOp_, result, moved);
            if (n == 0)
                return false;
            got += n;
        }
        return true;
    }

private:
    // The bytes the operation moved, once it is over; 0 when it failed or took too long.
    DWORD Finish(Transports::CAsyncOperationData& op, int result, DWORD movedAtOnce) {
        if (result == Transports::CBaseDevice::Done) {
            op.event->Wait(0);  // take the signal of the finished operation
            return movedAtOnce;
        }
        if (result != Transports::CBaseDevice::Pending ||
            op.event->Wait(static_cast<DWORD>(std::chrono::milliseconds(kDeadline).count())) != WAIT_OBJECT_0)
            return 0;
        DWORD moved = 0;
        return end_->GetAsyncResult(&op.overlapped, &moved) == Transports::CBaseDevice::Done ? moved : 0;
    }

    Base::SmartPtr<Transports::CPipeDevice> end_;
    Transports::CAsyncOperationData readOp_;
    Transports::CAsyncOperationData writeOp_;
};

// The process log, opened once per test process on a temporary file.
inline const std::string& LogPath() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        const std::string p =
            std::string(tmp && *tmp ? tmp : "/tmp") + "/transportsex-channel-" + std::to_string(::getpid()) + ".log";
        Base::CLog::Instance().Open(Base::String::FromUtf8(p), 0);
        std::atexit([] { ::unlink(LogPath().c_str()); });
        return p;
    }();
    return path;
}

inline std::string LogText() {
    std::ifstream in(LogPath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace TransportsTest
