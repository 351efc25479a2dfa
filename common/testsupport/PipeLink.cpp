/*
 * Moves bytes between two pipe ends through one queue of chunks per direction. Write copies into
 * the queue as far as capacity allows, and Read takes out what is due; whatever can't finish at
 * once is parked in the stream as its one waiting operation. PumpLocked retries the parked
 * operations after each event that may free them: a write, a read, a clock change or a turned
 * knob. A break fails them instead.
 */
#include "testsupport/PipeLink.h"

#include "transportsex/BaseDevice.h"

#include <algorithm>
#include <cstring>

namespace Transports {

CPipeLink::CPipeLink(Base::SmartPtr<CTickSource> clock) : clock_(clock ? clock : CTickSource::System()) {
    clock_->AddListener(this);
}

// The clock holds a plain pointer to this link, so it must be removed before the members go.
CPipeLink::~CPipeLink() { clock_->RemoveListener(this); }

int CPipeLink::Open(int end) {
    std::lock_guard<std::mutex> hold(mutex_);
    End& self = ends_[end];
    if (self.openRefused)
        return 0;
    // Opening an end that is already open succeeds but is not counted again.
    if (!self.open) {
        self.open = true;
        ++self.openCount;
    }
    return 1;
}

int CPipeLink::IsReady(int end) {
    std::lock_guard<std::mutex> hold(mutex_);
    return ends_[end].open && ends_[1 - end].open ? 1 : 0;
}

int CPipeLink::Close(int /*end*/) {
    std::lock_guard<std::mutex> hold(mutex_);
    BreakLocked();
    return 0;
}

void CPipeLink::Break() {
    std::lock_guard<std::mutex> hold(mutex_);
    BreakLocked();
}

// Whichever end goes, the link goes: like a connection, a pipe with one end closed
// carries nothing, and the other end learns it from its next (or waiting) operation.
void CPipeLink::BreakLocked() {
    for (int e = 0; e < 2; ++e) {
        ends_[e].open = false;
        Stream& stream = streams_[e];
        // Waiting operations are completed before the stream is reset, since the reset clears the
        // pointers to them.
        Finish(stream.readOp, ERROR_BROKEN_PIPE, 0);
        Finish(stream.writeOp, ERROR_BROKEN_PIPE, 0);
        // The knobs outlive the break, so a test's delay, pause and capacity still hold after both
        // ends reopen.
        const DWORD delay = stream.delay;
        const bool paused = stream.paused;
        const std::size_t capacity = stream.capacity;
        stream = Stream{};
        stream.delay = delay;
        stream.paused = paused;
        stream.capacity = capacity;
    }
}

int CPipeLink::Write(int end, const void* buffer, DWORD length, DWORD* transferred, OVERLAPPED* overlapped) {
    std::lock_guard<std::mutex> hold(mutex_);
    End& self = ends_[end];
    Stream& stream = streams_[end];
    // One write may wait per stream; refusing a second keeps its bytes from overtaking the rest of
    // the first.
    if (!self.open || overlapped == nullptr || stream.writeOp != nullptr)
        return CBaseDevice::Failed;
    if (self.failWrites > 0) {
        --self.failWrites;
        BreakLocked();
        return CBaseDevice::Failed;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    const DWORD accepted = AcceptLocked(stream, bytes, length);
    if (accepted == length) {
        if (transferred != nullptr)
            *transferred = length;
        // The bytes are already copied into a chunk, so the writer's buffer is free again even if
        // nobody has read them.
        Finish(overlapped, ERROR_SUCCESS, length);
        PumpLocked(stream);
        return CBaseDevice::Done;
    }
    // Marked before the pump, which may complete this very operation.
    overlapped->MarkPending();
    stream.writeOp = overlapped;
    stream.writeBuffer = bytes;
    stream.writeLength = length;
    stream.writeAccepted = accepted;
    PumpLocked(stream);
    return CBaseDevice::Pending;
}

int CPipeLink::Read(int end, void* buffer, DWORD length, DWORD* transferred, OVERLAPPED* overlapped) {
    std::lock_guard<std::mutex> hold(mutex_);
    Stream& stream = streams_[1 - end];
    if (!ends_[end].open || overlapped == nullptr || stream.readOp != nullptr)
        return CBaseDevice::Failed;
    const DWORD taken = length == 0 ? 0 : TakeLocked(stream, static_cast<std::uint8_t*>(buffer), length);
    // A read ends with whatever is there: 3 due bytes complete a read of 10 with 3. A zero-length
    // read is done at once.
    if (taken > 0 || length == 0) {
        if (transferred != nullptr)
            *transferred = taken;
        Finish(overlapped, ERROR_SUCCESS, taken);
        // The bytes taken may have made room for a waiting write.
        PumpLocked(stream);
        return CBaseDevice::Done;
    }
    overlapped->MarkPending();
    stream.readOp = overlapped;
    stream.readBuffer = static_cast<std::uint8_t*>(buffer);
    stream.readLength = length;
    return CBaseDevice::Pending;
}

// Loops because each side can unblock the other. With capacity 4, no delay and a waiting read of
// 4, a write of 10 has 4 accepted by Write; the first pass hands those to the read and accepts 4
// more, the second moves nothing, and the write stays pending at 8 until the next read frees room
// for the last 2.
void CPipeLink::PumpLocked(Stream& stream) {
    for (bool moved = true; moved;) {
        moved = false;
        if (stream.readOp != nullptr) {
            const DWORD taken = TakeLocked(stream, stream.readBuffer, stream.readLength);
            if (taken > 0) {
                Finish(std::exchange(stream.readOp, nullptr), ERROR_SUCCESS, taken);
                moved = true;
            }
        }
        if (stream.writeOp != nullptr) {
            const DWORD left = stream.writeLength - stream.writeAccepted;
            const DWORD accepted = AcceptLocked(stream, stream.writeBuffer + stream.writeAccepted, left);
            stream.writeAccepted += accepted;
            if (stream.writeAccepted == stream.writeLength)
                Finish(std::exchange(stream.writeOp, nullptr), ERROR_SUCCESS, stream.writeLength);
            moved = moved || accepted > 0;
        }
    }
}

DWORD CPipeLink::AcceptLocked(Stream& stream, const std::uint8_t* bytes, DWORD length) {
    std::size_t room = length;
    if (stream.capacity != 0)
        room = stream.capacity > stream.inFlight ? std::min<std::size_t>(length, stream.capacity - stream.inFlight) : 0;
    if (room == 0)
        return 0;
    Chunk chunk;
    chunk.bytes.assign(bytes, bytes + room);
    // Fixed on acceptance, so a later SetDelay affects only bytes accepted after it.
    chunk.due = clock_->GetTickCount() + stream.delay;
    stream.chunks.push_back(std::move(chunk));
    stream.inFlight += room;
    stream.accepted += room;
    return static_cast<DWORD>(room);
}

DWORD CPipeLink::TakeLocked(Stream& stream, std::uint8_t* buffer, DWORD length) {
    DWORD taken = 0;
    // Only the front chunk is tested, so order holds even when a later chunk falls due earlier.
    // One read may span chunks: with 3 and 5 bytes queued, a read of 6 empties the first and
    // leaves 2 in the second.
    while (taken < length && !stream.paused && !stream.chunks.empty() && IsDueLocked(stream.chunks.front())) {
        Chunk& chunk = stream.chunks.front();
        const std::size_t n = std::min<std::size_t>(length - taken, chunk.bytes.size() - chunk.taken);
        std::memcpy(buffer + taken, chunk.bytes.data() + chunk.taken, n);
        chunk.taken += n;
        taken += static_cast<DWORD>(n);
        stream.inFlight -= n;
        if (chunk.taken == chunk.bytes.size())
            stream.chunks.pop_front();
    }
    return taken;
}

bool CPipeLink::IsDueLocked(const Chunk& chunk) const {
    // The signed difference survives the tick count's wrap: at tick 0xFFFFFFF0 a chunk due at 0x10
    // gives -32, not yet due, where a plain comparison would release it early. Delays must stay
    // below 2^31 ms.
    return static_cast<std::int32_t>(clock_->GetTickCount() - chunk.due) >= 0;
}

// Called with mutex_ held, so completing an operation must not call back into this link on the
// same thread.
void CPipeLink::Finish(OVERLAPPED* overlapped, DWORD error, DWORD bytes) {
    if (overlapped != nullptr)
        overlapped->Complete(error, bytes);
}

void CPipeLink::OnTickChanged() {
    // The clock may hold its listener lock here, so no method may add or remove a listener while
    // holding mutex_.
    std::lock_guard<std::mutex> hold(mutex_);
    PumpLocked(streams_[0]);
    PumpLocked(streams_[1]);
}

void CPipeLink::SetDelay(int end, DWORD milliseconds) {
    std::lock_guard<std::mutex> hold(mutex_);
    streams_[end].delay = milliseconds;
}

void CPipeLink::SetPaused(int end, bool paused) {
    std::lock_guard<std::mutex> hold(mutex_);
    streams_[end].paused = paused;
    // Unpausing can complete a waiting read before this returns.
    PumpLocked(streams_[end]);
}

void CPipeLink::SetCapacity(int end, std::size_t bytes) {
    std::lock_guard<std::mutex> hold(mutex_);
    streams_[end].capacity = bytes;
    // A raised or lifted limit can let a waiting write go on at once.
    PumpLocked(streams_[end]);
}

void CPipeLink::FailWrites(int end, int count) {
    std::lock_guard<std::mutex> hold(mutex_);
    // Replaces the remaining count rather than adding to it; 0 cancels failures still to come.
    ends_[end].failWrites = count;
}

void CPipeLink::SetOpenRefused(int end, bool refused) {
    std::lock_guard<std::mutex> hold(mutex_);
    // Affects later Open calls only; an end that is already open stays open.
    ends_[end].openRefused = refused;
}

int CPipeLink::GetOpenCount(int end) {
    std::lock_guard<std::mutex> hold(mutex_);
    return ends_[end].openCount;
}

bool CPipeLink::IsOpen(int end) {
    std::lock_guard<std::mutex> hold(mutex_);
    return ends_[end].open;
}

std::size_t CPipeLink::GetBytesInFlight(int end) {
    std::lock_guard<std::mutex> hold(mutex_);
    return streams_[end].inFlight;
}

std::uint64_t CPipeLink::GetBytesAccepted(int end) {
    std::lock_guard<std::mutex> hold(mutex_);
    return streams_[end].accepted;
}

} // namespace Transports
