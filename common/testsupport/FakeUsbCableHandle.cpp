/*
 * Passes one end's claim, pipe query and transfers to the shared cable while holding the cable's
 * lock. Results come back through PostLocked, which queues them and makes the eventfd readable.
 * HandleEvents or Close then takes the whole queue under the lock and runs the completions after
 * releasing it, so a completion may itself submit or close without deadlocking on the cable.
 */
#include "testsupport/FakeUsbCableHandle.h"

#include "platform/LastError.h"

#include <cstdint>
#include <utility>

#include <sys/eventfd.h>
#include <unistd.h>

namespace Transports {

CFakeUsbCableHandle::CFakeUsbCableHandle(Base::SmartPtr<CFakeUsbCable> cable, int end)
    : cable_(cable), end_(end), eventFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

CFakeUsbCableHandle::~CFakeUsbCableHandle() {
    Close();
    // Close still drains the descriptor through TakeFinishedLocked, so the descriptor must outlive
    // that call.
    if (eventFd_ >= 0)
        ::close(eventFd_);
}

DWORD CFakeUsbCableHandle::ClaimInterface() {
    std::lock_guard<std::mutex> hold(cable_->mutex_);
    return closed_ ? ERROR_INVALID_HANDLE : cable_->ClaimLocked(end_);
}

DWORD CFakeUsbCableHandle::QueryPipes(std::uint8_t alternate, std::vector<UsbPipeInformation>& pipes) {
    std::lock_guard<std::mutex> hold(cable_->mutex_);
    pipes.clear();
    if (closed_ || !cable_->ends_[end_].claimed)
        return ERROR_INVALID_HANDLE;
    if (alternate != 0)
        return ERROR_NOT_FOUND;
    pipes = cable_->ends_[end_].pipes;
    return ERROR_SUCCESS;
}

DWORD CFakeUsbCableHandle::SubmitBulk(std::uint8_t pipe, std::uint8_t* buffer, DWORD length, DWORD /*timeoutMs*/,
                                      Completion completion) {
    std::lock_guard<std::mutex> hold(cable_->mutex_);
    if (closed_)
        return ERROR_INVALID_HANDLE;
    return cable_->SubmitLocked(end_, pipe, buffer, length, completion);
}

void CFakeUsbCableHandle::GetWaitDescriptors(std::vector<Platform::CEvent::WaitFd>& fds) {
    if (eventFd_ >= 0 && !closed_)
        fds.push_back({eventFd_, false});
}

void CFakeUsbCableHandle::HandleEvents() {
    std::vector<Finished> finished;
    {
        std::lock_guard<std::mutex> hold(cable_->mutex_);
        finished = TakeFinishedLocked();
    }
    Run(finished);
}

void CFakeUsbCableHandle::Close() {
    std::vector<Finished> finished;
    {
        std::lock_guard<std::mutex> hold(cable_->mutex_);
        // Makes the destructor's call do nothing after an explicit Close.
        if (closed_)
            return;
        // Runs before the queue is taken, so completions posted while closing are run below and
        // not left behind.
        cable_->CloseLocked(end_);
        closed_ = true;
        finished = TakeFinishedLocked();
    }
    Run(finished);
}

void CFakeUsbCableHandle::PostLocked(Completion completion, DWORD error, DWORD moved) {
    finished_.push_back(Finished{std::move(completion), error, moved});
    const std::uint64_t one = 1;
    if (eventFd_ >= 0)
        [[maybe_unused]] const ssize_t n = ::write(eventFd_, &one, sizeof one);
}

std::vector<CFakeUsbCableHandle::Finished> CFakeUsbCableHandle::TakeFinishedLocked() {
    std::uint64_t count = 0;
    // One read resets the eventfd counter however many posts raised it: three posts leave 3, and
    // this read brings it to 0. EFD_NONBLOCK keeps the read from hanging when nothing was posted.
    if (eventFd_ >= 0)
        [[maybe_unused]] const ssize_t n = ::read(eventFd_, &count, sizeof count);
    return std::exchange(finished_, {});
}

void CFakeUsbCableHandle::Run(std::vector<Finished>& finished) {
    for (Finished& f : finished)
        if (f.completion)
            f.completion(f.error, f.moved);
}

} // namespace Transports
