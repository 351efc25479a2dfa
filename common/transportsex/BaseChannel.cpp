#include "transportsex/BaseChannel.h"

#include "base/CLog.h"
#include "base/Exception.h"
#include "base/ScopeLock.h"
#include "transportsex/RpcRequest.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>

namespace Transports {

namespace {

constexpr unsigned LogLevel = 256;

// The next link's number, unique in the process (CCommunicationChannel::GetLinkNumber).
std::uint64_t NextLinkNumber() {
    static std::atomic<std::uint64_t> links{0};
    return ++links;
}

void Log(const char16_t* text) { Base::CLog::Instance().Write(LogLevel, u"%s", text); }

// The earlier and the later of two ticks not far apart (ticks wrap).
DWORD Earlier(DWORD a, DWORD b) { return static_cast<std::int32_t>(a - b) <= 0 ? a : b; }
DWORD Later(DWORD a, DWORD b) { return Earlier(a, b) == a ? b : a; }

const char16_t* StateText(ChannelState state) {
    switch (state) {
    case DeviceReady: return u"CBaseChannel::ChangeState DeviceReady";
    case PeerConnected: return u"CBaseChannel::ChangeState PeerConnected";
    default: return u"CBaseChannel::ChangeState NotInitialized";
    }
}

} // namespace

CBaseChannel::CBaseChannel(Base::SmartPtr<StatusCallback> callback)
    : CCommunicationChannel(callback), tickSource(CTickSource::System()), dispatcher(this, SendQueueBound),
      wakeEvent_(Platform::CEvent::Create(false, false)) {
    // The answers queued and the frame being written hold answer bytes until they are on
    // the device.
    dispatcher.get_Answers().SetSendingSource([this] { return queue.GetResponseBytes() + writingBytes_.load(); });
}

CBaseChannel::~CBaseChannel() {
    Stop();
    if (device)
        device->CloseAll();
}

// ---------------------------------------------------------------------------------
// Start and stop

int CBaseChannel::Start() {
    Base::ScopeLock hold(&startStopLock);
    if (ioThread.joinable() || device.IsNull() || !HasUsableEvents())
        return 0;
    running = 1;
    if (!compressor.IsPoolStarted() && !compressor.StartPool()) {
        running = 0;
        return 0;
    }
    // Without its thread the call waker sets each event at once: no reason to fail.
    callWaker_.Start();
    if (!dispatcher.Start(dispatcherCount)) {
        running = 0;
        StopWorkers();
        return 0;
    }
    wakeEvent_->Reset();
    directWrites_ = device->AllowsDirectWrites();
    tickSource->AddListener(this);
    try {
        ioThread = std::thread([this] { IOThread(); });
    } catch (const std::system_error&) {
        running = 0;
        tickSource->RemoveListener(this);
        StopWorkers();
        return 0;
    }
    return 1;
}

int CBaseChannel::Stop() {
    running = 0;
    {
        Base::ScopeLock hold(&stateLock);
        state = NotInitialized;
    }
    Base::ScopeLock hold(&startStopLock);
    if (!ioThread.joinable())
        return 0;
    wakeEvent_->Set();
    ioThread.join();
    tickSource->RemoveListener(this);
    StopWorkers();
    tracker.ReleaseAll();
    return 1;
}

void CBaseChannel::StopWorkers() {
    dispatcher.Stop();
    compressor.StopPool();
    callWaker_.Stop();
}

bool CBaseChannel::HasUsableEvents() const {
    return wakeEvent_ && queue.queueEvent && writeOp.event && headerOp.event && bodyOp.event;
}

void CBaseChannel::OnTickChanged() {
    clockAnnounced_ = true;
    wakeEvent_->Set();
}

// ---------------------------------------------------------------------------------
// State

int CBaseChannel::IsConnected() {
    Base::ScopeLock hold(&stateLock);
    return state.load() == PeerConnected ? 1 : 0;
}

std::uint64_t CBaseChannel::GetLinkNumber() {
    Base::ScopeLock hold(&stateLock);
    return state.load() == PeerConnected ? link_.load() : 0;
}

ChannelStatistics CBaseChannel::GetStatistics() {
    ChannelStatistics s;
    s.BytesSent = statistics_[BytesSent].load();
    s.BytesReceived = statistics_[BytesReceived].load();
    s.PacketsSent = statistics_[PacketsSent].load();
    s.PacketsReceived = statistics_[PacketsReceived].load();
    s.RpcBytesSent = statistics_[RpcBytesSent].load();
    s.RpcBytesReceived = statistics_[RpcBytesReceived].load();
    s.SendBytesBeforeCompression = statistics_[SendBytesBeforeCompression].load();
    s.SendBytesAfterCompression = statistics_[SendBytesAfterCompression].load();
    s.ReceiveBytesAfterDecompression = statistics_[ReceiveBytesAfterDecompression].load();
    s.ReceiveBytesBeforeDecompression = statistics_[ReceiveBytesBeforeDecompression].load();
    return s;
}

// Only the I/O thread changes the state here; a stopping channel changes and reports
// nothing more, so no status call can follow Stop.
void CBaseChannel::ChangeState(ChannelState newState) {
    bool wasConnected = false;
    bool isConnected = false;
    {
        Base::ScopeLock hold(&stateLock);
        const ChannelState old = state.load();
        if (!running.load() || old == newState)
            return;
        wasConnected = old == PeerConnected;
        state = newState;
        isConnected = newState == PeerConnected;
        if (isConnected)
            link_ = NextLinkNumber();
        if (wasConnected) {
            if (autoReconnect.load() == 0)
                openDevice = 0;
            tracker.ReleaseAll();
        }
        if (wasConnected || newState == NotInitialized)
            EndSession();
        Log(StateText(newState));
    }
    errors_.Flush();
    if (wasConnected != isConnected)
        statusCallback->OnStatus(isConnected ? Connected : Disconnected);
    // The procedures let go of what they kept for the lost peer once its queued calls
    // have run; this thread, which keeps the link, does none of that work.
    if (wasConnected && !isConnected)
        dispatcher.ConnectionEnded();
}

// Under the state lock, which every queueing of a call or an answer also holds: nothing
// of the session that ends reaches the next one. Answers of calls still running carry
// the old session and are dropped when they come.
void CBaseChannel::EndSession() {
    ++session_;
    earlyCalls_.clear();
    earlyCallBytes_ = 0;
    queue.ClearCalls();
    dispatcher.ClearQueued();
}

// ---------------------------------------------------------------------------------
// Remote calls

int CBaseChannel::SendRPC(const char16_t* name, CCallbackParams& params, DWORD timeoutMs) {
    CheckSendArguments(name, params);
    if (state.load() != PeerConnected)
        return 0;
    Base::SmartPtr<CPacket> packet = new CPacket();
    const unsigned short callId = CCallTracker::NextCallId();
    packet->InitRpcCallPacket(callId, name, params.inputBuffer);
    Count(RpcBytesSent, params.inputBuffer->get_Length());
    CompressOutgoing(packet, u"CBaseChannel::SendRPC Compression Failed");
    Base::SmartPtr<CTrackedRpcRequest> call;
    {
        // Tracked and queued under the state lock, which the end of a session also
        // holds: a call is either refused here or released with the others, never left
        // to wait out its whole time-out for a peer that is already gone, nor sent to
        // the next one.
        Base::ScopeLock hold(&stateLock);
        if (state.load() != PeerConnected)
            return 0;
        if (timeoutMs != 0)
            call = tracker.TrackRequest(callId, name, params);
        queue.QueuePacket(packet, !directWrites_.load());
    }
    WriteQueued();
    if (timeoutMs == 0)
        return 0;
    return tracker.WaitForCallToFinish(call, params, timeoutMs);
}

void CBaseChannel::RegisterRPC(const char16_t* name, Base::SmartPtr<CChannelCallback> callback) {
    CheckRegisterArguments(name, callback);
    dispatcher.RegisterProcedure(name, callback);
}

void CBaseChannel::UnregisterRPC(const char16_t* name) {
    CheckProcedureName(name);
    dispatcher.UnregisterProcedure(name);
}

int CBaseChannel::SendResponse(Base::SmartPtr<CRpcRequest> request) {
    if (request.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument Request is NULL");
    if (state.load() != PeerConnected)
        return 1;
    Base::SmartPtr<CPacket> packet = new CPacket();
    packet->InitRpcResponsePacket(request->callId, request->functionName, request->outputBuffer);
    Count(RpcBytesSent, request->outputBuffer->get_Length());
    CompressOutgoing(packet, u"CBaseChannel::SendResponse Compression Failed");
    {
        Base::ScopeLock hold(&stateLock);
        if (state.load() != PeerConnected || request->session != session_.load())
            return 1;
        queue.QueuePacket(packet, !directWrites_.load());
    }
    WriteQueued();
    return 1;
}

std::uint64_t CBaseChannel::GetAnswerCost(std::uint64_t answerBytes) {
    if (compressionEnabled.load() == 0 || answerBytes < CPacket::MinCompressibleBytes)
        return answerBytes;
    return answerBytes + compressor.GetCopyBound(get_CompressionType(), answerBytes);
}

void CBaseChannel::ProcessRpcCall(Base::SmartPtr<CPacket> packet) {
    if (packet.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument packet is NULL");
    const ChannelState current = state.load();
    if (current == DeviceReady) {
        if (!HoldEarlyCall(packet))
            AbandonDevice(u"CBaseChannel - The peer calls without answering, connection dropped.");
        return;
    }
    if (current != PeerConnected || !ExpandIncoming(packet, u"CBaseChannel::ProcessRpcCall Decompression Failed"))
        return;
    Count(RpcBytesReceived, packet->payload->get_Length());
    Base::SmartPtr<CRpcRequest> request = new CRpcRequest(packet->callId, packet->functionName, packet->payload);
    request->session = session_.load();
    dispatcher.DispatchRequest(request);
}

void CBaseChannel::ProcessRpcResponse(Base::SmartPtr<CPacket> packet) {
    if (packet.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument Packet is NULL");
    if (state.load() != PeerConnected ||
        !ExpandIncoming(packet, u"CBaseChannel::SendResponse Decompression Failed"))
        return;
    Count(RpcBytesReceived, packet->payload->get_Length());
    // The first answer of a pass wakes its caller at once (a lone call pays no extra
    // hand-over); the others are woken by the call waker while reading goes on.
    if (answersInPass_++ == 0) {
        tracker.CompleteRequest(packet->callId, packet->payload);
        return;
    }
    Base::SmartPtr<Platform::CEvent> toSet;
    if (tracker.CompleteRequest(packet->callId, packet->payload, &toSet) != 0)
        callWaker_.Post(toSet);
}

void CBaseChannel::CompressOutgoing(const Base::SmartPtr<CPacket>& packet, const char16_t* failureText) {
    if (compressionEnabled.load() == 0 || !packet->IsCompressible() || !compressionHistory_.ShouldTry(*packet))
        return;
    const std::uint64_t plainLength = packet->payload->get_Length();
    if (!compressor.Compress(packet, get_CompressionType(), compressionLevel.load()))
        Log(failureText);
    // The counters follow the payloads that go out compressed, as the receiver's do.
    const bool shrank = packet->compression != CompressionType::None;
    compressionHistory_.Record(*packet, shrank);
    if (shrank) {
        Count(SendBytesBeforeCompression, plainLength);
        Count(SendBytesAfterCompression, packet->payload->get_Length());
    }
}

bool CBaseChannel::ExpandIncoming(const Base::SmartPtr<CPacket>& packet, const char16_t* failureText) {
    if (packet->compression == CompressionType::None)
        return true;
    Count(ReceiveBytesBeforeDecompression, packet->payload->get_Length());
    if (!compressor.Decompress(packet)) {
        errors_.Write(failureText);
        return false;
    }
    Count(ReceiveBytesAfterDecompression, packet->payload->get_Length());
    return true;
}

// ---------------------------------------------------------------------------------
// The I/O thread

// Runs at the normal priority of the process: a thread that spins at a real-time
// priority can freeze a desktop, and the passes never block long enough to need it.
void CBaseChannel::IOThread() {
    Log(u"CBaseChannel - IOThread starting...");
    pongCount = 0;
    lastPongTick = 0;
    reopenPauseMs_ = 0;
    DWORD lastPingTick = 0;
    while (running.load()) {
        try {
            RunPass(lastPingTick);
        } catch (Base::Exception* e) {
            Base::CLog::Instance().Write(LogLevel, u"CBaseChannel - IOThread error: %s", e->Message);
            delete e;
            Idle(RetryOpenMs);
        } catch (const std::exception& e) {
            Base::CLog::Instance().Write(LogLevel, u"CBaseChannel - IOThread error: %S", e.what());
            Idle(RetryOpenMs);
        } catch (...) {
            // Whatever a device or a callback throws, the pass ends here and not the process.
            Base::CLog::Instance().Write(LogLevel, u"CBaseChannel - IOThread error: unknown exception");
            Idle(RetryOpenMs);
        }
    }
    errors_.Flush();
    Log(u"CBaseChannel - IOThread ending.");
}

void CBaseChannel::RunPass(DWORD& lastPingTick) {
    if (state.load() == NotInitialized)
        RunNotInitializedPass();
    else
        RunConnectedPass(lastPingTick);
}

void CBaseChannel::RunNotInitializedPass() {
    pongCount = 0;
    lastPongTick = 0;
    receivedHeader = PacketHeader{};
    if (openDevice.load() == 0) {
        Idle(ReopenBlockedMs);
        return;
    }
    if (WaitBeforeReopening())
        return;
    bool ready = false;
    {
        // No direct write may run while the device opens or its operations start over.
        std::lock_guard<std::mutex> hold(sendLock_);
        // Also while the device is not ready: the buffers of the session that ended (a
        // frame the peer never read, a large body) go now, not when the next peer comes.
        ResetOperations();
        device->Open();
        ready = device->IsReady() != 0;
    }
    if (ready) {
        Log(u"CBaseChannel - Device Initialized.");
        readPaused_ = false;
        handshaken_ = false;
        heardPeer_ = false;
        peerWaiting_ = false;
        provenPeer_ = false;
        sessionStartTick_ = tickSource->GetTickCount();
        lastFrameBytesTick_ = sessionStartTick_;
        lastSignTick_ = sessionStartTick_;
        lastPassTick_ = sessionStartTick_;
        pingAtOnce_ = true;  // the peer's time to answer runs from the session's start
        {
            std::lock_guard<std::mutex> hold(sendLock_);
            writeProgressTick_ = sessionStartTick_;
        }
        ChangeState(DeviceReady);
        StartReceiveHeader();
        wakeEvent_->Set();  // the first keep-alive goes out now, not after a wait
        return;
    }
    // A device that is connecting names what to wait for, so the connection is taken
    // as soon as it is there rather than at the next retry.
    deviceFds_.clear();
    device->GetWaitDescriptors(deviceFds_);
    Platform::CEvent* const events[] = {wakeEvent_.get()};
    const DWORD result = Platform::CEvent::WaitAny(events, deviceFds_, RetryOpenMs);
    if (result >= WAIT_OBJECT_0 + 1 && result < WAIT_OBJECT_0 + 1 + deviceFds_.size())
        device->OnDescriptorReady(deviceFds_[result - WAIT_OBJECT_0 - 1]);
    else if (result == WAIT_FAILED)
        Idle(RetryOpenMs);  // a descriptor the device named is not usable: do not spin
}

// One wait, then everything that is ready, in a fixed order: the device's descriptors,
// the finished write, the header read, the body read, the send queue. What those steps
// finish at once (a write or a read that completed without waiting) is handled in the
// same pass, without another wait. The keep-alive step and the lost-peer test follow
// every pass, once the time this thread spent away since the last of them is left out
// (DiscountOwnStall): a stop within this pass's wait counts no more than one between
// passes. They all judge by the tick that step read: a stop between two of them is
// left out at the next pass, never counted against the peer in this one.
//
// The finished write's event is waited on only while a write waits for the device: a
// direct writer's writes that finish at once signal it too, and must not wake this
// thread. A write that starts waiting after this look is handed over with wakeEvent_.
void CBaseChannel::RunConnectedPass(DWORD& lastPingTick) {
    Platform::CEvent* const allEvents[] = {headerOp.event.get(), bodyOp.event.get(), queue.queueEvent.get(),
                                           wakeEvent_.get(), writeOp.event.get()};
    // Read without the send lock, which a direct writer may hold: a write that starts
    // waiting after this look is handed over with wakeEvent_ all the same.
    const bool watchWrite = writeWaits_.load();
    const std::span<Platform::CEvent* const> events(allEvents, watchWrite ? 5 : 4);
    deviceFds_.clear();
    device->GetWaitDescriptors(deviceFds_);
    ready_.resize(events.size() + deviceFds_.size());
    const int found = Platform::CEvent::WaitSome(events, deviceFds_, PassWaitMs(lastPingTick), ready_);
    if (found < 0)
        Idle(RetryOpenMs);
    else if (found > 0)
        HandleReady(events, lastPingTick);
    EndSessionIfWriteFailed();
    ApplyBackPressure();
    const DWORD now = DiscountOwnStall();
    KeepAlive(lastPingTick, now);
    NoteWriteProgress(now);
    CheckPeer(now);
    CheckStalls(now);
}

// Each round ends with the keep-alive step, as a pass does: a ping that was held back by
// the queue's limit goes out as soon as a queued one has left.
void CBaseChannel::HandleReady(std::span<Platform::CEvent* const> events, DWORD& lastPingTick) {
    answersInPass_ = 0;
    for (std::size_t j = 0; j < deviceFds_.size(); ++j)
        if (ready_[events.size() + j])
            device->OnDescriptorReady(deviceFds_[j]);
    const std::span<std::uint8_t> taken(ready_.data(), events.size());
    const bool watchWrite = events.size() > 4;
    for (int round = 0; round < MaxRoundsPerPass; ++round) {
        if (watchWrite && taken[4] && state.load() != NotInitialized)
            OnWriteFinished();
        if (taken[0] && state.load() != NotInitialized)
            AccumulateRead(headerOp, true);
        if (taken[1] && state.load() != NotInitialized)
            AccumulateRead(bodyOp, false);
        if (taken[2] && state.load() != NotInitialized)
            SendNextPacket();
        if (EndSessionIfWriteFailed() || state.load() == NotInitialized)
            return;
        KeepAlive(lastPingTick, tickSource->GetTickCount());
        // The last round takes no signals: they stay with the events, and the next wait
        // returns at once with them. Taken here, they would be lost.
        if (round + 1 == MaxRoundsPerPass)
            return;
        std::fill(taken.begin(), taken.end(), std::uint8_t{0});
        if (Platform::CEvent::TakeSignalled(events, taken) == 0)
            return;
    }
}

void CBaseChannel::Idle(DWORD timeoutMs) { wakeEvent_->Wait(timeoutMs); }

// While another peer waits, the current one's next ping goes when it is due, not at the
// end of the next wait: how soon a live peer can answer depends on it. While the queue
// already holds all the pings it may (they wait behind a large write), none is due, and
// the pass waits as long as it would with nobody waiting.
DWORD CBaseChannel::PassWaitMs(DWORD lastPingTick) {
    if (!Hurried() || queue.GetPingCount() >= MaxQueuedPings)
        return WaitSliceMs;
    const DWORD since = CTickSource::Elapsed(tickSource->GetTickCount(), lastPingTick);
    return since > TurnPingMs ? 0 : std::min(WaitSliceMs, TurnPingMs + 1 - since);
}

// A fresh device session starts with no operation outstanding: whatever the previous
// session left signalled or in progress belongs to a device that has been closed.
void CBaseChannel::ResetOperations() {
    bodyStep_ = BodyStep::Whole;
    bodyRest_ = nullptr;
    for (CAsyncOperationData* op : {&writeOp, &headerOp, &bodyOp}) {
        op->Begin(0);
        op->event->Reset();
        op->ReleaseIfLarger(KeptBufferBytes);
    }
    writeWaits_ = false;
    writeFailed_ = false;
    writingBytes_ = 0;
}

void CBaseChannel::OnWriteFinished() {
    std::lock_guard<std::mutex> hold(sendLock_);
    if (writeOp.inProgress == 0)
        return;
    const int result = device->GetAsyncResult(&writeOp.overlapped, &writeOp.transferred);
    if (result == CBaseDevice::Pending)
        return;  // not finished after all: a new frame must not start over it
    writeOp.inProgress = 0;
    writeWaits_ = false;
    writingBytes_ = 0;
    if (result == CBaseDevice::Failed) {
        // The device has failed the connection and its read with it; the read ends the
        // session.
        Log(u"CBaseChannel - Send Error.");
        return;
    }
    writeProgressTick_ = tickSource->GetTickCount();
    Count(BytesSent, writeOp.wanted);
    Count(PacketsSent, writePackets_);
    writeOp.ReleaseIfLarger(KeptBufferBytes);
    StartWrites();
}

void CBaseChannel::SendNextPacket() {
    std::lock_guard<std::mutex> hold(sendLock_);
    if (writeOp.inProgress == 0)
        StartWrites();
}

// A thread that cannot take the send lock at once leaves the packet to the holder rather
// than wait: waiting costs a wake-up as well, and the holder may be a write that waits
// for the device. A direct writer that held the lock looks at the queue again once it
// let go, so that what others queued meanwhile goes with it; only when the I/O thread
// holds the lock is it told, with the queue's event.
void CBaseChannel::WriteQueued() {
    if (!directWrites_.load())
        return;
    for (;;) {
        WriteOutcome outcome = WriteOutcome::QueueEmpty;
        {
            std::unique_lock<std::mutex> hold(sendLock_, std::try_to_lock);
            if (!hold.owns_lock()) {
                if (!directWriter_.load())
                    queue.queueEvent->Set();
                return;
            }
            if (writeOp.inProgress != 0 || state.load() == NotInitialized)
                return;  // the I/O thread goes on once the device takes more
            directWriter_ = true;
            outcome = StartWrites();
            directWriter_ = false;
        }
        if (outcome == WriteOutcome::MoreQueued) {
            queue.queueEvent->Set();
            return;
        }
        if (outcome != WriteOutcome::QueueEmpty) {
            wakeEvent_->Set();  // watch the device for the rest, or end the session
            return;
        }
        if (queue.IsEmpty())
            return;
    }
}

// A write that finished at once is counted here; its event's signal is stale then, and
// is cleared before the next write, so that it only ever tells of a write that waited.
CBaseChannel::WriteOutcome CBaseChannel::StartWrites() {
    for (int round = 0; round < MaxRoundsPerPass; ++round) {
        const std::uint32_t packets = SerializeBatch();
        if (packets == 0) {
            writingBytes_ = 0;
            return WriteOutcome::QueueEmpty;
        }
        writeOp.event->Reset();
        const int result =
            device->WriteAsync(writeOp.buffer, writeOp.wanted, &writeOp.transferred, &writeOp.overlapped);
        if (result == CBaseDevice::Pending) {
            writeOp.inProgress = 1;
            writeWaits_ = true;
            writePackets_ = packets;
            writeProgressTick_ = tickSource->GetTickCount();
            return WriteOutcome::Pending;
        }
        if (result != CBaseDevice::Done) {
            writeFailed_ = true;
            return WriteOutcome::Failed;
        }
        writingBytes_ = 0;
        Count(BytesSent, writeOp.wanted);
        Count(PacketsSent, packets);
        writeOp.ReleaseIfLarger(KeptBufferBytes);
    }
    return WriteOutcome::MoreQueued;
}

// The first packet goes whatever its size; more follow while their frames fit in
// BatchBytes together. A packet whose frame cannot be built is dropped with a log line.
std::uint32_t CBaseChannel::SerializeBatch() {
    std::uint32_t packets = 0;
    while (packets == 0 && TakeBatch())
        packets = SerializeTaken();
    return packets;
}

bool CBaseChannel::TakeBatch() {
    const std::unique_lock<std::mutex> moving = dispatcher.get_Answers().HoldSending();
    batch_.clear();
    std::size_t total = 0;
    const auto next = [&]() -> Base::SmartPtr<CPacket> {
        if (batch_.empty())
            return queue.DequeuePacket();
        return total < BatchBytes ? queue.DequeuePacketUpTo(BatchBytes - total) : nullptr;
    };
    for (Base::SmartPtr<CPacket> packet = next(); packet; packet = next()) {
        const std::size_t frameSize = packet->GetFrameSize();
        if (frameSize > CPacketParser::HeaderSize + MAX_FRAME_LENGTH) {
            Log(u"CBaseChannel - Packet too large to send, dropped.");
            continue;
        }
        batch_.push_back(packet);
        total += frameSize;
        writingBytes_ = total;  // counted as being written once it left the queue
    }
    batchBytes_ = total;
    return !batch_.empty();
}

std::uint32_t CBaseChannel::SerializeTaken() {
    const std::size_t total = batchBytes_;
    std::uint32_t packets = 0;
    std::size_t offset = 0;
    if (!writeOp.EnsureCapacity(static_cast<std::uint32_t>(total))) {
        Log(u"CBaseChannel - Packet too large to send, dropped.");
        batch_.clear();
    }
    for (const Base::SmartPtr<CPacket>& packet : batch_) {
        if (!packet->Serialize(writeOp.buffer + offset, static_cast<unsigned>(total - offset))) {
            Log(u"CBaseChannel - Packet too large to send, dropped.");
            continue;
        }
        offset += packet->GetFrameSize();
        ++packets;
    }
    batch_.clear();
    writeOp.Begin(static_cast<std::uint32_t>(offset));
    return packets;
}

bool CBaseChannel::EndSessionIfWriteFailed() {
    if (!writeFailed_.exchange(false))
        return false;
    if (state.load() != NotInitialized)
        AbandonDevice(u"CBaseChannel - Send Error.");
    return true;
}

void CBaseChannel::StartReceiveHeader() {
    if (!headerOp.EnsureCapacity(CPacketParser::HeaderSize)) {
        AbandonDevice(u"CBaseChannel - No memory for a header.");
        return;
    }
    headerOp.Begin(CPacketParser::HeaderSize);
    const int result =
        device->ReadAsync(headerOp.buffer, headerOp.wanted, &headerOp.transferred, &headerOp.overlapped);
    headerOp.completedAtOnce = result == CBaseDevice::Done ? 1 : 0;
    headerOp.inProgress = result == CBaseDevice::Failed ? 0 : 1;
    if (result == CBaseDevice::Failed)
        OnReadFailed();
}

// The next frame is read only while the bounds allow it; otherwise it waits in the
// device (and the peer's writes stall) until the answers have gone or the calls have run.
void CBaseChannel::ReceiveNext() {
    if (IsOverBounds())
        readPaused_ = true;
    else
        StartReceiveHeader();
}

bool CBaseChannel::IsOverBounds() const {
    return queue.GetResponseBytes() > SendQueueBound || dispatcher.GetInFlightBytes() > DispatchBound;
}

void CBaseChannel::ApplyBackPressure() {
    dispatcher.SetHeld(queue.GetResponseBytes() > SendQueueBound);
    dispatcher.get_Answers().OnSent();
    if (readPaused_ && state.load() != NotInitialized && !IsOverBounds()) {
        readPaused_ = false;
        StartReceiveHeader();
    }
}

// A device session that never saw its peer answer, or whose peer reads nothing, is
// dropped: it would otherwise hold the device (the only connection) for ever.
void CBaseChannel::CheckStalls(DWORD now) {
    const ChannelState current = state.load();
    if (current == NotInitialized)
        return;
    const bool queuedAtPeer = !heardPeer_ && device->MayWaitToBeServed();
    const DWORD waited = CTickSource::Elapsed(now, sessionStartTick_);
    if (handshakeTimeout != 0 && current == DeviceReady && !handshaken_ && !queuedAtPeer && waited > handshakeTimeout) {
        AbandonDevice(u"CBaseChannel - No handshake in time, connection dropped.");
        return;
    }
    // A connection queued at the peer keeps its place, but not for ever: one that the
    // peer took and never spoke on is given up after the lost-peer time and made again.
    if (handshakeTimeout != 0 && current == DeviceReady && queuedAtPeer && waited > lostPeerTimeout) {
        AbandonDevice(u"CBaseChannel - The peer took the connection but never spoke, connecting again.");
        return;
    }
    if (GiveWayIfSilent(now))
        return;
    bool stalled = false;
    if (dropStalledWriter) {
        std::lock_guard<std::mutex> hold(sendLock_);
        stalled = writeOp.inProgress != 0 && CTickSource::Elapsed(now, writeProgressTick_) > lostPeerTimeout;
    }
    if (stalled)
        AbandonDevice(u"CBaseChannel - The peer reads nothing, connection dropped.");
}

// A write that waits for the device and whose bytes the peer takes shows a peer that
// reads: a slow link is judged by its progress, not by how long a large write takes as a
// whole. The peer's taking is seen at once, long before the device can take more. While
// the peer has to show that it is there, so is its taking of a backlog that the device
// still holds after a write finished into it: the peer's answers wait behind that. A few
// bytes taken show nothing: the peer's system takes pings whether or not the peer reads.
//
// The device is asked only then, and while a write waits for it.
void CBaseChannel::NoteWriteProgress(DWORD now) {
    const bool hurried = Hurried();
    if (!hurried && !writeWaits_.load())
        return;
    const std::uint64_t taken = device->GetBytesTaken();
    const std::uint64_t written = device->GetBytesWritten();
    std::lock_guard<std::mutex> hold(sendLock_);
    const bool backlog = hurried && backlogSeen_ >= BacklogBytes;
    if ((backlog || writeOp.inProgress != 0) && taken != bytesTakenSeen_)
        writeProgressTick_ = now;
    bytesTakenSeen_ = taken;
    backlogSeen_ = written > taken ? written - taken : 0;
}

// A direct writer may stamp its progress after the pass read the tick it judges by: that
// progress is no older than the pass.
DWORD CBaseChannel::SinceWriteProgress(DWORD now) {
    std::lock_guard<std::mutex> hold(sendLock_);
    return Earlier(writeProgressTick_, now) == now ? 0 : CTickSource::Elapsed(now, writeProgressTick_);
}

// While another peer waits for the device, the current one must show that it is there
// (TurnHandshakeMs): one that has not answered within a second of the session's start,
// or, until it has proven itself, shows no sign of life for its allowance since then (and
// since the other began to wait), is dropped so that the next is served. True when it
// was dropped.
bool CBaseChannel::GiveWayIfSilent(DWORD now) {
    if (!AnotherWaits()) {
        peerWaiting_ = false;
        return false;
    }
    if (!peerWaiting_) {
        peerWaiting_ = true;
        waitingSinceTick_ = now;
    }
    if (state.load() == DeviceReady) {
        if (CTickSource::Elapsed(now, sessionStartTick_) <= TurnHandshakeMs)
            return false;
        AbandonDevice(u"CBaseChannel - No handshake within a second and another waits, connection dropped.");
        return true;
    }
    // A proven peer is judged by the lost-peer bounds alone (CheckPeer). While this side
    // reads nothing (the peer's calls fill its bounds), the peer's answers wait unread:
    // that silence is this side's own.
    if (provenPeer_)
        return false;
    if (readPaused_)
        lastSignTick_ = now;
    const DWORD quiet = std::min({CTickSource::Elapsed(now, lastSignTick_), SinceWriteProgress(now),
                                  CTickSource::Elapsed(now, waitingSinceTick_)});
    if (quiet <= QuietAllowance())
        return false;
    AbandonDevice(u"CBaseChannel - The peer is silent and another waits, connection dropped.");
    return true;
}

// Only where a silent connection is dropped does one that waits hurry the current one.
bool CBaseChannel::AnotherWaits() { return handshakeTimeout != 0 && device->HasWaitingPeer(); }

DWORD CBaseChannel::QuietAllowance() const {
    return TurnQuietMs + (answeredUncontested_ ? std::min(roundTripMs_, MaxRoundTripAllowanceMs) : 0);
}

// A peer whose signs of life reach ProvenMs past its first answer has answered on its
// own, ping after ping; from then on it keeps the device within the lost-peer bounds.
void CBaseChannel::NoteLife(DWORD now) {
    if (handshaken_ && !provenPeer_ && CTickSource::Elapsed(now, handshakeTick_) >= ProvenMs)
        provenPeer_ = true;
}

bool CBaseChannel::Hurried() const { return peerWaiting_ && (state.load() != PeerConnected || !provenPeer_); }

// A pass normally judges the peer within WaitSliceMs of the one before. Whatever it came
// later is time this thread did not look at the device: the peer's bytes and answers
// waited for it unread. Every time the peer is judged from moves on by that much, so that
// the peer is judged only by the time it had. A jump of a hand-driven clock is announced,
// and is time the thread was free to look.
DWORD CBaseChannel::DiscountOwnStall() {
    const DWORD now = tickSource->GetTickCount();
    const DWORD own = OwnStall(now, clockAnnounced_.exchange(false));
    lastPassTick_ = now;
    if (own == 0)
        return now;
    const auto move = [&](DWORD& tick) { tick = Earlier(tick + own, now); };
    for (DWORD* tick : {&sessionStartTick_, &lastFrameBytesTick_, &lastSignTick_, &waitingSinceTick_, &lastPongTick})
        move(*tick);
    std::lock_guard<std::mutex> hold(sendLock_);
    move(writeProgressTick_);
    return now;
}

DWORD CBaseChannel::OwnStall(DWORD now, bool clockAnnounced) const {
    const DWORD gap = CTickSource::Elapsed(now, lastPassTick_);
    return clockAnnounced || gap <= WaitSliceMs + StallSlackMs ? 0 : gap - WaitSliceMs;
}

// A device that fails a read has lost its stream: the session ends now, not at the next
// keep-alive.
void CBaseChannel::OnReadFailed() { AbandonDevice(u"CBaseChannel - Receive Error."); }

// One read event: count what arrived, ask for the rest, or finish the header or body.
// A read that failed or timed out finishes it early, and its checks then fail.
//
// A pass handles every signalled operation, and an operation that finished at once may
// already have been handled when its signal is seen: a read is taken only once, while it
// is outstanding, and a signal for a read that is not is left alone.
void CBaseChannel::AccumulateRead(CAsyncOperationData& op, bool isHeader) {
    if (op.inProgress == 0)
        return;
    bool failed = false;
    if (op.completedAtOnce == 0) {
        const int result = device->GetAsyncResult(&op.overlapped, &op.transferred);
        if (result == CBaseDevice::Pending)
            return;  // still running: its bytes will follow, and must not be read twice
        if (result == CBaseDevice::Failed) {
            op.inProgress = 0;
            OnReadFailed();
            return;
        }
        failed = result != CBaseDevice::Done;
    }
    op.inProgress = 0;
    if (!failed) {
        if (op.transferred != 0)
            OnBytesReceived(isHeader);
        op.done += op.transferred;
        op.transferred = 0;
        if (op.done < op.wanted) {
            ReadOn(op);
            return;
        }
    }
    if (isHeader)
        EndHeader();
    else
        EndBody();
}

// A peer that serves one connection at a time speaks first once it takes this one: the
// handshake's time runs from then on such a device. The bytes of a call or an answer
// show that the peer is there even while its pongs wait behind them.
void CBaseChannel::OnBytesReceived(bool isHeader) {
    const DWORD now = tickSource->GetTickCount();
    if (!isHeader)
        lastFrameBytesTick_ = now;
    if (!isHeader && (receivedHeader.type == PacketType::RpcCall || receivedHeader.type == PacketType::RpcResponse)) {
        lastSignTick_ = now;
        NoteLife(now);
    }
    if (heardPeer_)
        return;
    heardPeer_ = true;
    if (device->MayWaitToBeServed())
        sessionStartTick_ = now;
}

// Asks the device for the bytes the operation still wants.
void CBaseChannel::ReadOn(CAsyncOperationData& op) {
    const int result =
        device->ReadAsync(ReadTarget(op) + op.done, op.wanted - op.done, &op.transferred, &op.overlapped);
    op.completedAtOnce = result == CBaseDevice::Done ? 1 : 0;
    op.inProgress = result == CBaseDevice::Failed ? 0 : 1;
    if (result == CBaseDevice::Failed)
        OnReadFailed();
}

std::uint8_t* CBaseChannel::ReadTarget(CAsyncOperationData& op) {
    return &op == &bodyOp && bodyStep_ == BodyStep::Rest ? bodyRest_->get_Data() : op.buffer;
}

void CBaseChannel::EndHeader() {
    receivedHeader = PacketHeader{};
    PacketHeader header;
    const HeaderCheck check = CPacketParser::ValidateHeader(headerOp.buffer, headerOp.done, header);
    if (check != HeaderCheck::Valid) {
        errors_.Write(CPacketParser::HeaderCheckMessage(check));
        errors_.Write(u"CBaseChannel - Error Receiving Header.");
        StartReceiveHeader();
        return;
    }
    receivedHeader = header;
    const bool large = (header.type == PacketType::RpcCall || header.type == PacketType::RpcResponse) &&
                       header.length >= LargeBodyLength;
    const std::uint32_t first = large ? LargeBodyFirstRead : header.length;
    if (!bodyOp.EnsureCapacity(first)) {
        AbandonBody();
        return;
    }
    bodyStep_ = large ? BodyStep::Prefix : BodyStep::Whole;
    bodyRest_ = nullptr;
    bodyOp.Begin(first);
    ReadOn(bodyOp);
}

// The body's bytes are on their way and cannot be skipped without a buffer: reading on
// would take them for the next header.
void CBaseChannel::AbandonBody() {
    bodyStep_ = BodyStep::Whole;
    AbandonDevice(u"CBaseChannel - No memory for a packet body.");
}

void CBaseChannel::EndBody() {
    if (bodyStep_ == BodyStep::Prefix && bodyOp.done == bodyOp.wanted) {
        ContinueLargeBody();
        return;
    }
    Base::SmartPtr<CPacket> packet;
    if (bodyStep_ != BodyStep::Rest)
        packet = CPacketParser::ParsePacket(receivedHeader, bodyOp.buffer, bodyOp.done);
    else if (bodyOp.done == bodyOp.wanted)
        packet = CPacketParser::ParsePacket(receivedHeader, bodyOp.buffer, bodyPrefix_, bodyRest_);
    bodyStep_ = BodyStep::Whole;
    bodyRest_ = nullptr;
    bodyOp.ReleaseIfLarger(KeptBufferBytes);
    if (packet.IsNull()) {
        errors_.Write(u"CBaseChannel - Error Receiving Payload.");
    } else {
        errors_.Flush();
        Count(PacketsReceived, 1);
        Count(BytesReceived, static_cast<std::uint64_t>(receivedHeader.length) + CPacketParser::HeaderSize);
        HandlePacket(packet);
    }
    if (state.load() != NotInitialized)
        ReceiveNext();
}

// The first step of a large body is in. When it reaches the data, the rest goes into an
// array of its own, which the header sizes as the body buffer of a small body is sized.
// Otherwise (a name longer than the first read, a body that will not parse) the body is
// read on whole, as a small one is, and judged when it is complete.
void CBaseChannel::ContinueLargeBody() {
    ParsedBody fields;
    if (!CPacketParser::ParseRpcPrefix(receivedHeader, bodyOp.buffer, bodyOp.done, fields)) {
        ReadLargeBodyWhole();
        return;
    }
    const std::size_t restLength = receivedHeader.length - fields.dataOffset;
    const std::size_t arrived = bodyOp.done - fields.dataOffset;
    try {
        bodyRest_ = new Base::ByteArray(static_cast<unsigned>(restLength));
    } catch (const std::bad_alloc&) {
        AbandonBody();
        return;
    }
    std::memcpy(bodyRest_->get_Data(), bodyOp.buffer + fields.dataOffset, arrived);
    bodyPrefix_ = fields.dataOffset;
    bodyStep_ = BodyStep::Rest;
    bodyOp.Begin(static_cast<std::uint32_t>(restLength));
    bodyOp.done = static_cast<std::uint32_t>(arrived);
    ReadOn(bodyOp);
}

// Makes room for the whole body after the bytes of the first step, and reads on.
void CBaseChannel::ReadLargeBodyWhole() {
    std::array<std::uint8_t, LargeBodyFirstRead> first;
    const std::uint32_t arrived = bodyOp.done;
    std::memcpy(first.data(), bodyOp.buffer, arrived);
    if (!bodyOp.EnsureCapacity(receivedHeader.length)) {
        AbandonBody();
        return;
    }
    std::memcpy(bodyOp.buffer, first.data(), arrived);
    bodyStep_ = BodyStep::Whole;
    bodyOp.wanted = receivedHeader.length;
    ReadOn(bodyOp);
}

void CBaseChannel::HandlePacket(const Base::SmartPtr<CPacket>& packet) {
    switch (packet->type) {
    case PacketType::Ping: {
        Base::SmartPtr<CPacket> pong = new CPacket();
        pong->type = PacketType::Pong;
        pong->tick = packet->tick;
        queue.QueuePacket(pong);
        break;
    }
    case PacketType::Pong: OnPong(packet->tick); break;
    case PacketType::RpcCall: ProcessRpcCall(packet); break;
    case PacketType::RpcResponse: ProcessRpcResponse(packet); break;
    default: break;
    }
}

// The first pong that comes back in time connects; while connected a pong shows that the
// peer is there when it arrives, however late (CheckPeer, NoteLife). To one that waits for
// the device, an unproven peer shows itself there when its ping was sent, and only within
// its allowance: an answer given late buys no more time than one given at once, so a
// connection that answers once, late, and falls silent keeps the device no longer than
// one that answers at once.
void CBaseChannel::OnPong(DWORD pingTick) {
    const DWORD now = tickSource->GetTickCount();
    lastPongTick = now;
    // A pong read by a late pass waited for this thread, not for the peer: that wait is
    // no part of its round trip. (A stall seen by an earlier pass has already moved the
    // session's start, which bounds the round trip below.)
    const DWORD elapsed = CTickSource::Elapsed(now, pingTick);
    const DWORD roundTrip = elapsed - std::min(elapsed, OwnStall(now, clockAnnounced_.load()));
    if (state.load() == DeviceReady && roundTrip < maxRoundTrip) {
        ++pongCount;
        handshaken_ = true;
        handshakeTick_ = now;
        // No answer takes longer than the session has lasted: a tick older than that is
        // made up (a pong sent before its ping), and buys no slow link's allowance.
        roundTripMs_ = std::min(roundTrip, CTickSource::Elapsed(now, sessionStartTick_));
        // Asked now: a pong the peer sent before it was served is read before any pass
        // has looked for others that wait.
        answeredUncontested_ = !AnotherWaits();
        provenPeer_ = false;
        reopenPauseMs_ = 0;
        Log(u"CBaseChannel - Peer Connected");
        ChangeState(PeerConnected);
        DispatchEarlyCalls();
    }
    if (roundTrip <= QuietAllowance())
        lastSignTick_ = Later(lastSignTick_, Earlier(pingTick, now));
    NoteLife(now);
}

// Each side counts itself connected when its own ping is answered, so the peer may call
// before its pong for this side's ping has arrived here. A held call is kept as it came
// and counts what it will hold once expanded (or what it holds now, when that is more),
// together with the calls still queued or running, against the bound that stops reading
// calls after the handshake: a few bytes of compressed call weigh what they expand to.
// The first held call is kept whatever its size, as one call is always read.
bool CBaseChannel::HoldEarlyCall(const Base::SmartPtr<CPacket>& packet) {
    const std::uint64_t bytes =
        std::max<std::uint64_t>(CPacketCompressor::GetExpandedLength(*packet), packet->payload->get_Length()) +
        2 * static_cast<std::uint64_t>(packet->functionName.get_Length()) + EarlyCallOverhead;
    if (!earlyCalls_.empty() && earlyCallBytes_ + bytes + dispatcher.GetInFlightBytes() > DispatchBound)
        return false;
    earlyCallBytes_ += bytes;
    earlyCalls_.push_back(packet);
    return true;
}

void CBaseChannel::DispatchEarlyCalls() {
    std::vector<Base::SmartPtr<CPacket>> calls;
    calls.swap(earlyCalls_);
    earlyCallBytes_ = 0;
    for (const Base::SmartPtr<CPacket>& call : calls)
        ProcessRpcCall(call);
}

void CBaseChannel::KeepAlive(DWORD& lastPingTick, DWORD now) {
    DWORD period = state.load() == PeerConnected ? pingIntervalConnected : pingIntervalDeviceReady;
    // While another peer waits, this one is asked often enough to show within the
    // quiet time of GiveWayIfSilent that it is still there, until it has proven itself.
    if (Hurried())
        period = std::min(period, TurnPingMs);
    const bool due = pingAtOnce_ || CTickSource::Elapsed(now, lastPingTick) > period;
    if (!due || queue.GetPingCount() >= MaxQueuedPings)
        return;
    Base::SmartPtr<CPacket> ping = new CPacket();
    ping->type = PacketType::Ping;
    ping->tick = now;
    queue.QueuePacket(ping);
    lastPingTick = now;
    pingAtOnce_ = false;
}

// While this side reads nothing, the peer's pongs and frames wait unread: that silence
// is this side's own.
void CBaseChannel::CheckPeer(DWORD now) {
    if (state.load() != PeerConnected || readPaused_)
        return;
    const DWORD sinceLastPong = CTickSource::Elapsed(now, lastPongTick);
    // A peer whose frames keep coming, or that keeps taking this side's, is there, even
    // while the pongs wait behind a large transfer in one direction or the other. Bytes
    // that are no frame show nothing.
    if (std::min({sinceLastPong, CTickSource::Elapsed(now, lastFrameBytesTick_), SinceWriteProgress(now)}) <=
        lostPeerTimeout)
        return;
    pongCount = 0;
    Base::CLog::Instance().Write(LogLevel, u"CBaseChannel - Lost Peer (lastAck: %d)!", static_cast<int>(sinceLastPong));
    // Where a silent connection is dropped, a lost peer has as long to answer again as a
    // new one has to greet: a peer that neither answers nor reads would otherwise hold
    // the device (the server's only connection) for ever.
    handshaken_ = false;
    provenPeer_ = false;
    sessionStartTick_ = tickSource->GetTickCount();
    ChangeState(DeviceReady);
}

// The stream cannot be followed any further: start over on a new device session.
void CBaseChannel::AbandonDevice(const char16_t* reason) {
    Log(reason);
    device->Close();
    PaceReopening();
    ChangeState(NotInitialized);
}

// A device that connects by itself waits before it connects again after a session that
// ended before its peer answered, twice as long each time up to MaxReopenPauseMs: a peer
// that closes every connection at once sees a few connections, not a stream of them.
void CBaseChannel::PaceReopening() {
    if (!device->PacesReconnects())
        return;
    reopenPauseMs_ = handshaken_ ? 0 : std::clamp<DWORD>(2 * reopenPauseMs_, FirstReopenPauseMs, MaxReopenPauseMs);
    pausedSinceTick_ = tickSource->GetTickCount();
}

// True while the pause after a failed session lasts; the pass then waits for its end.
bool CBaseChannel::WaitBeforeReopening() {
    if (reopenPauseMs_ == 0)
        return false;
    const DWORD paused = CTickSource::Elapsed(tickSource->GetTickCount(), pausedSinceTick_);
    if (paused >= reopenPauseMs_)
        return false;
    Idle(std::min(reopenPauseMs_ - paused, ReopenBlockedMs));
    return true;
}

} // namespace Transports
