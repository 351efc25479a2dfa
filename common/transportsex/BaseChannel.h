#pragma once
#include "base/Lock.h"
#include "base/SmartPtr.h"
#include "platform/Event.h"
#include "transportsex/AsyncOperationData.h"
#include "transportsex/BaseDevice.h"
#include "transportsex/CallDispatcher.h"
#include "transportsex/CallTracker.h"
#include "transportsex/CallWaker.h"
#include "transportsex/CommunicationChannel.h"
#include "transportsex/CompressionHistory.h"
#include "transportsex/LogRepeatFilter.h"
#include "transportsex/PacketCompressor.h"
#include "transportsex/PacketParser.h"
#include "transportsex/PacketQueue.h"
#include "transportsex/TickSource.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace Transports {

enum ChannelState : std::uint32_t {
    NotInitialized = 0,  // no usable device
    DeviceReady = 1,     // device open, peer not proven
    PeerConnected = 2,   // the peer answers in time
};

// The channel over a byte device. One I/O thread drives the device with asynchronous
// reads and writes: it frames packets, keeps the link alive with pings and pongs,
// decides when the peer counts as connected (a pong whose ping is younger than
// maxRoundTrip) and when it is lost (for lostPeerTimeout no pong, no byte of a frame
// from it and no byte of a waiting write taken by it, leaving out the time this side
// spent away from the device, TurnHandshakeMs), writes the queued packets
// (pongs first, then pings, then calls and responses; small ones several to a
// write) and hands received calls to the dispatcher threads and responses to their
// waiting callers.
//
// On a device that allows direct writes, a caller (SendRPC) or a dispatcher thread
// (SendResponse) that finds no write in progress writes the queue out itself, under the
// send lock that the I/O thread's writes also take, instead of waking the I/O thread;
// a write that cannot finish at once is left to the I/O thread, which is woken to watch
// the device, and a write that fails is reported to it, as the I/O thread alone ends
// device sessions.
// A subclass creates the device and may change the timing settings before Start.
//
// Status changes are reported on the I/O thread, outside every channel lock, exactly
// once per change of IsConnected, and never by Stop. Times come from `tickSource`,
// which a test may replace by a hand-driven clock before Start.
//
// Destroying the channel stops it and closes its device, so nothing of the link
// (descriptors, a listening port) outlives the channel.
//
// What a peer can make the channel hold is bounded. What a call's answer may hold counts
// before the call runs: answers reserved, queued and being written stay within
// SendQueueBound (or one answer, when larger), whether or not the peer reads them
// (CAnswerBudget). While the answers waiting to be sent exceed SendQueueBound, no new
// call is started and none is read off the device;
// while the calls queued or running exceed DispatchBound bytes (expanded), none is read
// either: the peer's own writes then stall, which is the back-pressure. At most one pong
// waits. A session (one device session, and within it one connection of the peer) ends
// when the device fails a read or a write, when the peer is lost, or, while another peer
// waits for the device, when its peer does not show within a second that it is there
// and go on showing it until it has proven itself a peer (TurnHandshakeMs); everything queued for it, and the answers of its calls still
// running, die with it, and the memory they held is given back once those calls have
// ended. Repeated errors of the received stream are logged once, with a count.
class CBaseChannel : public CCommunicationChannel, private CTickSource::IListener {
public:
    explicit CBaseChannel(Base::SmartPtr<StatusCallback> statusCallback);
    ~CBaseChannel() override;
    CBaseChannel(const CBaseChannel&) = delete;
    CBaseChannel& operator=(const CBaseChannel&) = delete;

    int Start() override;
    int Stop() override;
    int IsConnected() override;
    // Numbered from one process-wide count, so that a link of another channel (the next
    // one discovery makes) never bears this one's number.
    std::uint64_t GetLinkNumber() override;
    ChannelStatistics GetStatistics() override;
    int SendRPC(const char16_t* name, CCallbackParams& params, DWORD timeoutMs) override;
    void RegisterRPC(const char16_t* name, Base::SmartPtr<CChannelCallback> callback) override;
    void UnregisterRPC(const char16_t* name) override;
    // Queues the answer of a finished incoming call while the peer is connected; an
    // answer for a peer that is gone is dropped. Always 1. A null request throws
    // ArgumentNullException "Argument Request is NULL".
    int SendResponse(Base::SmartPtr<CRpcRequest> request) override;
    // The answer, and its compressed copy while compression is on for answers that size.
    std::uint64_t GetAnswerCost(std::uint64_t answerBytes) override;

    int get_CompressionEnabled() override { return compressionEnabled.load(); }
    void set_CompressionEnabled(int value) override { compressionEnabled = value; }
    CompressionType get_CompressionType() override { return static_cast<CompressionType>(compressionType.load()); }
    void set_CompressionType(CompressionType value) override { compressionType = value; }
    int get_CompressionLevel() override { return compressionLevel.load(); }
    void set_CompressionLevel(int value) override { compressionLevel = value; }
    int get_ChannelOption() override { return channelOption.load(); }
    void set_ChannelOption(int value) override { channelOption = value; }
    int get_AutoReconnect() override { return autoReconnect.load(); }
    void set_AutoReconnect(int value) override { autoReconnect = value; }

protected:
    static constexpr int MaxQueuedPings = 5;
    static constexpr DWORD WaitSliceMs = 200;     // longest wait of a connected pass
    // Where a silent connection is dropped (handshakeTimeout), the one served keeps the
    // device, while another peer waits for it, as long as it shows that it is a peer:
    // - It answers a ping within TurnHandshakeMs of the session's start.
    // - Until it answers again ProvenMs or more after that answer (a pong, whenever it
    //   arrives, or bytes of a call or an answer), it leaves no gap longer than
    //   TurnQuietMs between signs of life: those, a pong counted from when its ping was
    //   sent, and bytes of this side's that it takes (CBaseDevice::GetBytesTaken) of a
    //   write in progress or of a backlog the device holds, which its answers wait behind. A peer that answered
    //   while nobody waited has its first round trip added to that second (at most
    //   MaxRoundTripAllowanceMs): a slow link's answers come that late. One that answered
    //   while others waited has answered within the second already and is given no more.
    // - From then on only the lost-peer bounds hold (CheckPeer), as when nobody waits: a
    //   peer that answers late, or whose process or machine stops for a while, keeps its
    //   session. Such a peer went on answering for ProvenMs, and one that answers every
    //   ping keeps the device however long others wait anyway: it cannot be told from a
    //   partner that has nothing to ask.
    // Until then it is pinged every TurnPingMs, on time, and the check runs at least as
    // often (WaitSliceMs), so that a live peer always has a ping to answer well within the
    // second. A connection that pings and never answers, or greets and then falls silent,
    // thus costs the peers that wait about a second each, not the handshake time nor the
    // lost-peer time. While nobody waits (CBaseDevice::HasWaitingPeer), only
    // handshakeTimeout and lostPeerTimeout hold.
    //
    // Time this side spends away from the device never counts against the peer: a gap
    // while it reads nothing (its bounds of calls and answers hold the peer back), and a
    // pass of the I/O thread that comes more than StallSlackMs late (a long pass, a
    // stopped process, a machine too busy to run the thread) moves every time the peer is
    // judged by on by as much, and is no part of the round trip of a pong it reads.
    static constexpr DWORD TurnHandshakeMs = 1000;
    static constexpr DWORD TurnQuietMs = 1000;
    static constexpr DWORD TurnPingMs = 250;
    static constexpr DWORD ProvenMs = 2000;
    static constexpr DWORD MaxRoundTripAllowanceMs = 5000;
    static constexpr DWORD StallSlackMs = 100;
    static_assert(WaitSliceMs <= TurnPingMs && 2 * TurnPingMs < TurnQuietMs);
    static constexpr DWORD RetryOpenMs = 25;      // between attempts to open the device
    static constexpr DWORD ReopenBlockedMs = 100; // pass length while reopening is off
    // The pauses before a device that paces its reconnects connects again.
    static constexpr DWORD FirstReopenPauseMs = 100;
    static constexpr DWORD MaxReopenPauseMs = 4000;
    static constexpr std::uint64_t SendQueueBound = 64u << 20;  // answers waiting to be sent
    static constexpr std::uint64_t DispatchBound = 128u << 20;  // calls queued or running
    // Larger buffers go after their frame. The frames of the file copies' 1 MiB calls and
    // answers stay below it: a buffer made afresh for each of them costs its page faults.
    static constexpr std::uint32_t KeptBufferBytes = 2u << 20;

    // Decodes and dispatches a received call; dropped with a log line when its payload
    // cannot be expanded (the caller waits out its time-out). A call that arrives before
    // this side's own ping has been answered (the peer counts itself connected once its
    // ping is answered, which may be first) is held and dispatched once the peer is
    // proven; it dies with the device session if that ends first, which the caller sees
    // as the loss of the link. A null packet throws ArgumentNullException
    // "Argument packet is NULL".
    void ProcessRpcCall(Base::SmartPtr<CPacket> packet);
    // Decodes a received response and wakes its caller; dropped unless connected, when
    // it cannot be expanded, or when no caller waits for its id.
    // A null packet throws ArgumentNullException "Argument Packet is NULL".
    void ProcessRpcResponse(Base::SmartPtr<CPacket> packet);
    ChannelState GetState() const { return state.load(); }

    Base::SmartPtr<CBaseDevice> device;
    Base::SmartPtr<CTickSource> tickSource;

    // Timing settings in milliseconds; set them before Start.
    DWORD pingIntervalDeviceReady = 500;
    DWORD pingIntervalConnected = 10000;
    DWORD maxRoundTrip = 2000;
    DWORD lostPeerTimeout = 120000;
    unsigned dispatcherCount = 8;
    // A device session whose peer has not answered a ping within this time is dropped
    // (0: never), so that a silent connection cannot hold the device; so is one whose
    // peer was lost and has not answered again within this time. While another peer
    // waits for the device, the shorter bounds of TurnHandshakeMs hold as well. On a
    // device that may wait to be served, the time runs from the peer's first bytes: a
    // connection queued at the peer keeps its place until it is served, or until
    // lostPeerTimeout has passed without a byte from the peer (it is then made again).
    DWORD handshakeTimeout = 0;
    // A write that has moved no byte onto the device for lostPeerTimeout means a peer
    // that reads nothing: the device session is dropped. A slow reader that keeps taking
    // bytes is not.
    bool dropStalledWriter = false;

    std::atomic<int> compressionEnabled{1};
    std::atomic<std::uint8_t> compressionType{CompressionType::Zstd};
    std::atomic<int> compressionLevel{3};
    std::atomic<int> channelOption{1};
    std::atomic<int> autoReconnect{1};

    CPacketQueue queue;

private:
    enum Counter {
        BytesSent,
        BytesReceived,
        PacketsSent,
        PacketsReceived,
        RpcBytesSent,
        RpcBytesReceived,
        SendBytesBeforeCompression,
        SendBytesAfterCompression,
        ReceiveBytesAfterDecompression,
        ReceiveBytesBeforeDecompression,
        CounterCount
    };

    void OnTickChanged() override;
    void Count(Counter counter, std::uint64_t amount) { statistics_[counter].fetch_add(amount); }
    bool HasUsableEvents() const;
    void StopWorkers();

    void ChangeState(ChannelState newState);
    void EndSession();
    void CompressOutgoing(const Base::SmartPtr<CPacket>& packet, const char16_t* failureText);
    bool ExpandIncoming(const Base::SmartPtr<CPacket>& packet, const char16_t* failureText);

    // The I/O thread and its passes.
    void IOThread();
    void RunPass(DWORD& lastPingTick);
    void RunNotInitializedPass();
    void RunConnectedPass(DWORD& lastPingTick);
    void HandleReady(std::span<Platform::CEvent* const> events, DWORD& lastPingTick);
    void Idle(DWORD timeoutMs);
    // How long a connected pass may wait for something to happen.
    DWORD PassWaitMs(DWORD lastPingTick);
    void ResetOperations();
    void OnWriteFinished();
    void SendNextPacket();
    // After a call or an answer was queued without a signal: writes the queue out on
    // this thread when the device allows it and no write is in progress, else hands it
    // to the I/O thread.
    void WriteQueued();
    // What StartWrites left behind.
    enum class WriteOutcome { QueueEmpty, Pending, Failed, MoreQueued };
    // Under sendLock_, with no write in progress: writes queued packets, several small
    // ones to a frame buffer, until the queue is empty, a write has to wait for the
    // device, or a write failed (writeFailed_ is then set).
    WriteOutcome StartWrites();
    // Moves the next packets into writeOp's buffer, back to back; how many (0: the
    // queue is empty).
    std::uint32_t SerializeBatch();
    // Takes the next packets off the queue into batch_; false when there are none.
    bool TakeBatch();
    // Serializes batch_ into writeOp's buffer; how many could be.
    std::uint32_t SerializeTaken();
    // A write failed on any thread: the device session ends (on the I/O thread).
    bool EndSessionIfWriteFailed();
    void StartReceiveHeader();
    void ReceiveNext();
    bool IsOverBounds() const;
    void ApplyBackPressure();
    void CheckStalls(DWORD now);
    void NoteWriteProgress(DWORD now);
    DWORD SinceWriteProgress(DWORD now);
    bool GiveWayIfSilent(DWORD now);
    // Another peer waits for the device, and the current one is to show it is there.
    bool AnotherWaits();
    // The second of GiveWayIfSilent, with the round trip a slow link adds.
    DWORD QuietAllowance() const;
    // A sign of life of a peer that answered, at tick now.
    void NoteLife(DWORD now);
    // Gives the peer back the time this thread did not look (a late pass); returns the
    // tick the rest of the pass judges the peer by.
    DWORD DiscountOwnStall();
    // How much of the time since the latest pass, at tick now, this thread spent away
    // from the device: 0 while the pass is on time or the clock was moved by hand.
    DWORD OwnStall(DWORD now, bool clockAnnounced) const;
    // Whether the current peer is asked every TurnPingMs, to show soon that it is there.
    bool Hurried() const;
    void OnReadFailed();
    // isHeader: the bytes are (part of) a frame's header, not yet known to be a frame.
    void OnBytesReceived(bool isHeader);
    void AccumulateRead(CAsyncOperationData& op, bool isHeader);
    void ReadOn(CAsyncOperationData& op);
    std::uint8_t* ReadTarget(CAsyncOperationData& op);
    void EndHeader();
    void EndBody();
    void ContinueLargeBody();
    void ReadLargeBodyWhole();
    void AbandonBody();
    void HandlePacket(const Base::SmartPtr<CPacket>& packet);
    void OnPong(DWORD pingTick);
    // Keeps a call that came before the handshake ended on this side; false when the
    // held calls, counted expanded, would pass DispatchBound (the session is then dropped).
    bool HoldEarlyCall(const Base::SmartPtr<CPacket>& packet);
    void DispatchEarlyCalls();
    // Queues a ping when one is due at tick now.
    void KeepAlive(DWORD& lastPingTick, DWORD now);
    // Ends the peer session when the peer showed no life within lostPeerTimeout of now.
    void CheckPeer(DWORD now);
    void AbandonDevice(const char16_t* reason);
    void PaceReopening();
    bool WaitBeforeReopening();

    Base::Lock startStopLock;
    Base::Lock stateLock;
    std::atomic<ChannelState> state{NotInitialized};
    std::atomic<int> running{0};
    std::atomic<int> openDevice{1};
    std::atomic<unsigned> session_{1};
    std::atomic<std::uint64_t> link_{0}; // the peer's link while connected (GetLinkNumber)
    std::array<std::atomic<std::uint64_t>, CounterCount> statistics_{};

    CCallDispatcher dispatcher;
    CCallTracker tracker;
    CCallWaker callWaker_;
    int answersInPass_ = 0;  // answers read in the I/O thread's current pass
    CPacketCompressor compressor;
    // Which outgoing streams do not shrink, so that they are compressed only now and then.
    CCompressionHistory compressionHistory_;

    // The write side: writeOp, writeProgressTick_, batch_ and the device's writes, taken by
    // the I/O thread and by direct writers. Lock order: never the state lock inside it.
    std::mutex sendLock_;
    CAsyncOperationData writeOp;
    std::uint32_t writePackets_ = 0;  // packets in the frame buffer being written
    std::vector<Base::SmartPtr<CPacket>> batch_;
    std::size_t batchBytes_ = 0;  // the frames of batch_ together
    // Packets written back to back in one device write, as long as their frames fit.
    static constexpr std::uint32_t BatchBytes = 256 * 1024;
    std::atomic<bool> directWrites_{false};  // the device allows writes from other threads
    // A direct writer holds the send lock (and will look at the queue again after it).
    std::atomic<bool> directWriter_{false};
    // writeOp waits for the device (its inProgress), for looks without the send lock.
    std::atomic<bool> writeWaits_{false};
    std::atomic<bool> writeFailed_{false};   // a write failed; the I/O thread ends the session
    // The bytes of the write that waits for the device (0 when none); its frames hold
    // answers that the answer budget counts until they are on the device.
    std::atomic<std::uint64_t> writingBytes_{0};

    // Used by the I/O thread alone.
    CAsyncOperationData headerOp;
    CAsyncOperationData bodyOp;
    PacketHeader receivedHeader;
    // A large call or response is read in two steps: the start of the body into bodyOp's
    // buffer, then the rest from the data on straight into the array that becomes the
    // payload, so that its data is not copied out of a frame buffer. Below
    // LargeBodyLength, copying the data costs less than the extra read. The first step
    // reads LargeBodyFirstRead bytes: the call id, any usual name and the data size.
    static constexpr std::uint32_t LargeBodyLength = 64 * 1024;
    static constexpr std::uint32_t LargeBodyFirstRead = 1024;
    enum class BodyStep { Whole, Prefix, Rest };
    BodyStep bodyStep_ = BodyStep::Whole;
    std::size_t bodyPrefix_ = 0;                // body bytes before the data (Rest step)
    Base::SmartPtr<Base::ByteArray> bodyRest_;  // the data and the trailer (Rest step)
    // Calls the peer made before this side counted it as connected, in arrival order, and
    // what they will hold expanded. A peer of this version sends only a few before its
    // own pong arrives; more than DispatchBound is a peer that calls without answering.
    std::vector<Base::SmartPtr<CPacket>> earlyCalls_;
    std::uint64_t earlyCallBytes_ = 0;
    static constexpr std::uint64_t EarlyCallOverhead = 256;  // a held packet's own objects
    DWORD pongCount = 0;
    DWORD lastPongTick = 0;
    bool readPaused_ = false;      // the next header waits until the bounds allow it
    bool handshaken_ = false;      // the peer has answered in this device session
    DWORD sessionStartTick_ = 0;   // when the device session began
    DWORD lastFrameBytesTick_ = 0; // when bytes of a frame with a valid header last arrived
    // When the peer last showed that it is there: when the ping it answered was sent,
    // or when bytes of a call or an answer came (a ping of its own shows nothing).
    DWORD lastSignTick_ = 0;
    bool pingAtOnce_ = false;      // a new device session's first ping is due
    bool heardPeer_ = false;       // bytes have come from the peer in this device session
    bool peerWaiting_ = false;     // another peer waits for the device
    DWORD waitingSinceTick_ = 0;   // since when (while peerWaiting_)
    DWORD handshakeTick_ = 0;      // when the peer first answered in this device session
    DWORD roundTripMs_ = 0;        // that answer's round trip
    bool answeredUncontested_ = false;  // nobody waited when it answered
    bool provenPeer_ = false;      // it has shown signs of life for ProvenMs since then
    DWORD lastPassTick_ = 0;       // when the I/O thread's latest pass judged the peer
    // The tick source announced a jump since the latest pass: time that passed while this
    // thread was free to look, not a stall of its own.
    std::atomic<bool> clockAnnounced_{false};
    // When the write in progress began or the peer last took bytes of it, and the
    // device's count of bytes taken as last seen (all three under sendLock_).
    DWORD writeProgressTick_ = 0;
    std::uint64_t bytesTakenSeen_ = 0;
    std::uint64_t backlogSeen_ = 0;  // bytes the device held, not yet taken, at that look
    static constexpr std::uint64_t BacklogBytes = 64 * 1024;
    DWORD reopenPauseMs_ = 0;      // the pause before the device is opened again
    DWORD pausedSinceTick_ = 0;    // when that pause began
    CLogRepeatFilter errors_{256};
    std::vector<Platform::CEvent::WaitFd> deviceFds_;
    std::vector<std::uint8_t> ready_;  // what the pass's wait found ready
    // Rounds of operations finished at once that one pass handles before it waits
    // again, so that the device's descriptors are looked at now and then.
    static constexpr int MaxRoundsPerPass = 16;

    // Wakes the I/O thread from a wait: set by Stop and when the clock jumps.
    Base::SmartPtr<Platform::CEvent> wakeEvent_;
    std::thread ioThread;
};

} // namespace Transports
