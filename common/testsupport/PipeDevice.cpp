/*
 * Turns each device call into a call on the link that both ends share, adding this end's number, 0
 * or 1. The devices keep no state of their own beyond that, so locking, buffering and completion
 * all happen in CPipeLink.
 */
#include "testsupport/PipeDevice.h"

namespace Transports {

CPipeDevice::Pair CPipeDevice::CreatePair(Base::SmartPtr<CTickSource> clock) {
    // Both devices get this same link, which is how a write on one reaches a read on the other.
    Base::SmartPtr<CPipeLink> link = new CPipeLink(clock);
    return {new CPipeDevice(link, 0), new CPipeDevice(link, 1)};
}

CPipeDevice::CPipeDevice(Base::SmartPtr<CPipeLink> link, int end) : link_(link), end_(end) {}

int CPipeDevice::Open() { return link_->Open(end_); }

int CPipeDevice::IsReady() { return link_->IsReady(end_); }

int CPipeDevice::Close() { return link_->Close(end_); }

int CPipeDevice::WriteAsync(const void* buffer, DWORD length, DWORD* transferred, OVERLAPPED* overlapped) {
    return link_->Write(end_, buffer, length, transferred, overlapped);
}

int CPipeDevice::ReadAsync(void* buffer, DWORD length, DWORD* transferred, OVERLAPPED* overlapped) {
    return link_->Read(end_, buffer, length, transferred, overlapped);
}

void CPipeDevice::SetDelay(DWORD milliseconds) { link_->SetDelay(end_, milliseconds); }

void CPipeDevice::SetPaused(bool paused) { link_->SetPaused(end_, paused); }

void CPipeDevice::SetCapacity(std::size_t bytes) { link_->SetCapacity(end_, bytes); }

void CPipeDevice::FailWrites(int count) { link_->FailWrites(end_, count); }

void CPipeDevice::SetOpenRefused(bool refused) { link_->SetOpenRefused(end_, refused); }

// Takes no end number, because the link drops for both ends at once.
void CPipeDevice::Break() { link_->Break(); }

int CPipeDevice::GetOpenCount() { return link_->GetOpenCount(end_); }

bool CPipeDevice::IsOpen() { return link_->IsOpen(end_); }

std::size_t CPipeDevice::GetBytesInFlight() { return link_->GetBytesInFlight(end_); }

// Counts bytes the stream took in, read or not; of a write still waiting for room, only the
// accepted part counts.
std::uint64_t CPipeDevice::GetBytesWritten() { return link_->GetBytesAccepted(end_); }

} // namespace Transports
