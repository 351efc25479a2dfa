/*
 * Simulates a two-ended USB cable in memory: a write at one end is queued as a chunk at the other,
 * where PumpLocked copies it into the waiting read. The setters and getters take the mutex, while
 * methods ending in Locked expect the caller to hold it. A transfer that SubmitLocked accepts
 * returns ERROR_SUCCESS at once; its outcome, injected errors included, goes to the completion
 * through the handle's PostLocked. An end has to be opened and claimed before it can transfer.
 */
#include "testsupport/FakeUsbCable.h"

#include "platform/LastError.h"
#include "testsupport/FakeUsbCableHandle.h"
#include "transportsex/Overlapped.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Transports {

CFakeUsbCable::CFakeUsbCable() {
    for (End& end : ends_)
        end.pipes = {UsbPipeInformation{UsbdPipeTypeBulk, 0x81, 512, 0}, UsbPipeInformation{UsbdPipeTypeBulk, 0x02, 512, 0}};
}

void CFakeUsbCable::SetPipes(int end, std::vector<UsbPipeInformation> pipes) {
    std::lock_guard<std::mutex> hold(mutex_);
    ends_[end].pipes = std::move(pipes);
}

void CFakeUsbCable::SetPlugged(int end, bool plugged) {
    std::lock_guard<std::mutex> hold(mutex_);
    End& self = ends_[end];
    self.plugged = plugged;
    // Unplugging ends the waiting read and drops undelivered bytes, but leaves the handle and its
    // claim in place; submits are refused until the end is plugged in again.
    if (!plugged) {
        if (self.reading)
            FinishReadLocked(end, ERROR_DEVICE_NOT_CONNECTED, 0);
        self.incoming.clear();
    }
}

void CFakeUsbCable::SetOpenError(int end, DWORD error) {
    std::lock_guard<std::mutex> hold(mutex_);
    ends_[end].openError = error;
}

void CFakeUsbCable::SetClaimError(int end, DWORD error) {
    std::lock_guard<std::mutex> hold(mutex_);
    ends_[end].claimError = error;
}

void CFakeUsbCable::FailNextRead(int end, DWORD error) {
    std::lock_guard<std::mutex> hold(mutex_);
    // A read already waiting fails now; otherwise the error is kept for the next read submitted,
    // and used once.
    if (ends_[end].reading)
        FinishReadLocked(end, error, 0);
    else
        ends_[end].failNextRead = error;
}

void CFakeUsbCable::FailNextWrite(int end, DWORD error) {
    std::lock_guard<std::mutex> hold(mutex_);
    ends_[end].failNextWrite = error;
}

void CFakeUsbCable::TimeOutNextRead(int end, bool afterBytes) {
    std::lock_guard<std::mutex> hold(mutex_);
    End& self = ends_[end];
    // With afterBytes the flag waits for PumpLocked, so the read ends with ERROR_SEM_TIMEOUT and
    // still reports the bytes it received. Without it, the read times out with 0 bytes.
    if (afterBytes)
        self.timeOutNextRead = true;
    else if (self.reading)
        FinishReadLocked(end, ERROR_SEM_TIMEOUT, 0);
    else
        self.timeOutEmptyRead = true;
}

int CFakeUsbCable::GetOpenHandles(int end) {
    std::lock_guard<std::mutex> hold(mutex_);
    return ends_[end].handle != nullptr ? 1 : 0;
}

int CFakeUsbCable::GetOpenCount(int end) {
    std::lock_guard<std::mutex> hold(mutex_);
    return ends_[end].openCount;
}

DWORD CFakeUsbCable::GetLongestWrite(int end) {
    std::lock_guard<std::mutex> hold(mutex_);
    return ends_[end].longestWrite;
}

bool CFakeUsbCable::IsPlugged(int end) {
    std::lock_guard<std::mutex> hold(mutex_);
    return ends_[end].plugged;
}

// One handle per end at a time, as a device node that is already in use refuses a
// second claim.
Base::SmartPtr<CFakeUsbCableHandle> CFakeUsbCable::OpenLocked(int end, DWORD& error) {
    End& self = ends_[end];
    // An injected open error wins over ERROR_BUSY, so it is reported even while a handle is open.
    error = self.openError != ERROR_SUCCESS ? self.openError : self.handle != nullptr ? ERROR_BUSY : ERROR_SUCCESS;
    if (error != ERROR_SUCCESS)
        return nullptr;
    Base::SmartPtr<CFakeUsbCableHandle> handle = new CFakeUsbCableHandle(this, end);
    self.handle = handle.get();
    // A claim belongs to one handle: each newly opened one has to claim again before SubmitLocked
    // accepts its transfers.
    self.claimed = false;
    ++self.openCount;
    return handle;
}

DWORD CFakeUsbCable::ClaimLocked(int end) {
    End& self = ends_[end];
    if (!self.plugged)
        return ERROR_DEVICE_NOT_CONNECTED;
    if (self.claimError != ERROR_SUCCESS)
        return self.claimError;
    self.claimed = true;
    return ERROR_SUCCESS;
}

const UsbPipeInformation* CFakeUsbCable::FindPipeLocked(int end, std::uint8_t pipe) const {
    for (const UsbPipeInformation& info : ends_[end].pipes)
        if (info.pipeId == pipe)
            return &info;
    return nullptr;
}

DWORD CFakeUsbCable::SubmitLocked(int end, std::uint8_t pipe, std::uint8_t* buffer, DWORD length,
                                  CUsbCableHandle::Completion& completion) {
    End& self = ends_[end];
    if (!self.plugged)
        return ERROR_DEVICE_NOT_CONNECTED;
    const UsbPipeInformation* info = FindPipeLocked(end, pipe);
    if (!self.claimed || info == nullptr || info->pipeType != UsbdPipeTypeBulk)
        return ERROR_INVALID_PARAMETER;
    if (info->IsIn()) {
        if (self.reading)
            return ERROR_BUSY;
        self.reading = true;
        // The read may stay pending long after this call returns, so the caller's buffer must
        // remain valid until the completion is posted.
        self.read = ReadWaiting{buffer, length, std::move(completion)};
        // Injected outcomes come before data: bytes already queued stay in incoming for the next
        // read.
        if (self.failNextRead != ERROR_SUCCESS)
            FinishReadLocked(end, std::exchange(self.failNextRead, ERROR_SUCCESS), 0);
        else if (std::exchange(self.timeOutEmptyRead, false))
            FinishReadLocked(end, ERROR_SEM_TIMEOUT, 0);
        else
            PumpLocked(end);
        return ERROR_SUCCESS;
    }
    // Recorded before the outcome is known, so failed writes count as well.
    self.longestWrite = std::max(self.longestWrite, length);
    End& other = ends_[1 - end];
    DWORD error = std::exchange(self.failNextWrite, ERROR_SUCCESS);
    DWORD moved = 0;
    if (error == ERROR_SUCCESS && !(other.plugged && other.claimed)) {
        error = ERROR_SEM_TIMEOUT;  // nobody reads: the pipe time-out ends the write
    } else if (error == ERROR_SUCCESS) {
        other.incoming.emplace_back(buffer, buffer + length);
        moved = length;
    }
    // The write's completion is posted before the pump, so it precedes that of the read it
    // satisfies.
    self.handle->PostLocked(std::move(completion), error, moved);
    if (moved > 0)
        PumpLocked(1 - end);
    return ERROR_SUCCESS;
}

void CFakeUsbCable::PumpLocked(int end) {
    End& self = ends_[end];
    if (!self.reading || self.incoming.empty())
        return;
    std::vector<std::uint8_t>& chunk = self.incoming.front();
    // A read takes from one chunk only. With a chunk of 1000 bytes, a read of 512 gets 512 and
    // leaves 488 for the next; with chunks of 100 and 200, a read of 4096 gets just 100.
    const DWORD moved = static_cast<DWORD>(std::min<std::size_t>(self.read.length, chunk.size()));
    std::memcpy(self.read.buffer, chunk.data(), moved);
    chunk.erase(chunk.begin(), chunk.begin() + moved);
    if (chunk.empty())
        self.incoming.pop_front();
    FinishReadLocked(end, std::exchange(self.timeOutNextRead, false) ? ERROR_SEM_TIMEOUT : ERROR_SUCCESS, moved);
}

void CFakeUsbCable::FinishReadLocked(int end, DWORD error, DWORD moved) {
    End& self = ends_[end];
    // The waiting read is cleared before its completion is posted, so the end can already take
    // another read by then.
    self.reading = false;
    ReadWaiting read = std::exchange(self.read, ReadWaiting{});
    if (self.handle != nullptr)
        self.handle->PostLocked(std::move(read.completion), error, moved);
}

void CFakeUsbCable::CloseLocked(int end) {
    End& self = ends_[end];
    // Has to come before the handle is cleared, because FinishReadLocked posts only through an
    // open handle and the aborted read would otherwise never complete.
    if (self.reading)
        FinishReadLocked(end, ERROR_OPERATION_ABORTED, 0);
    self.handle = nullptr;
    self.claimed = false;
    // Bytes that were not read go with the handle, so the next one to open this end starts with an
    // empty queue.
    self.incoming.clear();
}

} // namespace Transports
