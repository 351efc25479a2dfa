#include "platform/Event.h"

#include "platform/LastError.h"

#include <linux/futex.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <vector>

namespace Platform {
namespace {

using Clock = std::chrono::steady_clock;

// What is left of a wait, for poll: -1 for no limit, capped at INT_MAX, rounded up
// so that a wait never ends a little early and spins.
int RemainingMs(DWORD timeoutMs, Clock::time_point deadline) {
    if (timeoutMs == INFINITE)
        return -1;
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

DWORD Fail(DWORD code) {
    SetLastError(code);
    return WAIT_FAILED;
}

std::uint32_t* FutexWord(std::atomic<std::uint32_t>& word) { return reinterpret_cast<std::uint32_t*>(&word); }

// Sleeps while `word` still holds `seen`, at most timeoutMs (-1: no limit). Woken,
// timed out or interrupted alike: the caller looks again.
void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t seen, int timeoutMs) {
    timespec limit{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1000000L};
    ::syscall(SYS_futex, FutexWord(word), FUTEX_WAIT_PRIVATE, seen, timeoutMs < 0 ? nullptr : &limit, nullptr, 0);
}

void FutexWake(std::atomic<std::uint32_t>& word, int count) {
    ::syscall(SYS_futex, FutexWord(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

} // namespace

// The pollfd array of one wait: the events' descriptors, then the caller's.
class CEvent::PollSet {
public:
    PollSet(std::span<CEvent* const> events, std::span<const WaitFd> fds) : count_(events.size() + fds.size()) {
        if (count_ > small_.size())
            large_.resize(count_);
        pollfd* p = data();
        for (std::size_t i = 0; i < events.size(); ++i)
            p[i] = pollfd{events[i]->fd_, POLLIN, 0};
        for (std::size_t j = 0; j < fds.size(); ++j)
            p[events.size() + j] = pollfd{fds[j].fd, static_cast<short>(fds[j].forWriting ? POLLOUT : POLLIN), 0};
    }
    pollfd* data() { return count_ > small_.size() ? large_.data() : small_.data(); }
    nfds_t size() const { return static_cast<nfds_t>(count_); }

private:
    std::size_t count_;
    std::array<pollfd, 16> small_{};
    std::vector<pollfd> large_;
};

Base::SmartPtr<CEvent> CEvent::Create(bool manualReset, bool initiallySignalled) {
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
        SetLastErrorFromErrno(errno);
        return nullptr;
    }
    Base::SmartPtr<CEvent> event(new CEvent(fd, manualReset));
    event->signalled_.store(initiallySignalled);
    return event;
}

CEvent::CEvent(int fd, bool manualReset) : fd_(fd), manualReset_(manualReset), signalled_(false) {}

CEvent::~CEvent() { ::close(fd_); }

// The woken thread may drop the last reference it holds as soon as it sees the signal,
// while this call still wakes the others: the setter holds the event until it is done.
void CEvent::Set() {
    const Base::SmartPtr<CEvent> hold(this);
    if (signalled_.exchange(true))
        return;
    if (waiters_.load() > 0)
        Kick();
    if (sleepers_.load() > 0) {
        wakeCount_.fetch_add(1);
        FutexWake(wakeCount_, manualReset_ ? INT_MAX : 1);
    }
}

void CEvent::Reset() { signalled_.store(false); }

bool CEvent::IsSignalled() { return signalled_.load(); }

bool CEvent::TryAcquire() {
    if (manualReset_)
        return signalled_.load();
    bool expected = true;
    return signalled_.compare_exchange_strong(expected, false);
}

void CEvent::Kick() {
    const std::uint64_t one = 1;
    // A full counter (EAGAIN) is still readable, which is all that a kick needs.
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

void CEvent::Drain() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
}

void CEvent::AddWaiters(std::span<CEvent* const> events, int delta) {
    for (CEvent* e : events)
        e->waiters_.fetch_add(delta);
}

std::size_t CEvent::TakeFirst(std::span<CEvent* const> events) {
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i]->TryAcquire())
            return i;
    return events.size();
}

bool CEvent::TakeAfterWake() {
    Drain();
    const bool acquired = TryAcquire();
    if (signalled_.load() && waiters_.load() > 0)
        Kick();
    return acquired;
}

void CEvent::ClearKick() {
    Drain();
    if (signalled_.load() && waiters_.load() > 0)
        Kick();
}

int CEvent::TakeSignalled(std::span<CEvent* const> events, std::span<std::uint8_t> ready) {
    int taken = 0;
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i]->TryAcquire()) {
            ready[i] = 1;
            ++taken;
        }
    return taken;
}

int CEvent::WaitSome(std::span<CEvent* const> events, std::span<const WaitFd> fds, DWORD timeoutMs,
                     std::span<std::uint8_t> ready) {
    std::fill(ready.begin(), ready.end(), std::uint8_t{0});
    for (CEvent* e : events)
        if (e == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return -1;
        }
    int found = TakeSignalled(events, ready);
    if (found > 0 && fds.empty())
        return found;

    PollSet polls(events, fds);
    const Clock::time_point deadline =
        timeoutMs == INFINITE ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const bool sleeping = found == 0;
        if (sleeping) {
            AddWaiters(events, 1);
            found = TakeSignalled(events, ready);
        }
        int r;
        do {
            r = ::poll(polls.data(), polls.size(), found > 0 ? 0 : RemainingMs(timeoutMs, deadline));
        } while (r < 0 && errno == EINTR);
        if (sleeping)
            AddWaiters(events, -1);
        if (r < 0) {
            SetLastErrorFromErrno(errno);
            return -1;
        }
        for (std::size_t i = 0; i < polls.size(); ++i) {
            const short revents = polls.data()[i].revents;
            if (revents == 0)
                continue;
            if (revents & POLLNVAL) {
                SetLastError(ERROR_INVALID_HANDLE);
                return -1;
            }
            if (ready[i] != 0) {
                // Already taken: the descriptor only held an old kick. A signal set since
                // stays with the event for the next wait; taking it here would lose it.
                if (i < events.size())
                    events[i]->ClearKick();
                continue;
            }
            if (i >= events.size() || events[i]->TakeAfterWake()) {
                ready[i] = 1;
                ++found;
            }
        }
        if (found > 0 || (r == 0 && RemainingMs(timeoutMs, deadline) == 0))
            return found;
    }
}

// A lone wait sleeps on a futex rather than in poll on the descriptor: one system call to
// sleep and one to wake, where the descriptor costs a write, the poll and a read.
DWORD CEvent::Wait(DWORD timeoutMs) {
    if (TryAcquire())
        return WAIT_OBJECT_0;
    const Clock::time_point deadline =
        timeoutMs == INFINITE ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        sleepers_.fetch_add(1);
        const std::uint32_t seen = wakeCount_.load();
        if (TryAcquire()) {
            sleepers_.fetch_sub(1);
            return WAIT_OBJECT_0;
        }
        const int left = RemainingMs(timeoutMs, deadline);
        if (left != 0)
            FutexWait(wakeCount_, seen, left);
        sleepers_.fetch_sub(1);
        if (left == 0)
            return WAIT_TIMEOUT;
    }
}

DWORD CEvent::WaitAny(std::span<CEvent* const> events, DWORD timeoutMs) {
    return WaitAny(events, {}, timeoutMs);
}

DWORD CEvent::WaitAny(std::span<CEvent* const> events, std::span<const WaitFd> fds, DWORD timeoutMs) {
    for (CEvent* e : events)
        if (e == nullptr)
            return Fail(ERROR_INVALID_HANDLE);
    // A signalled event ends the wait without a system call.
    std::size_t taken = TakeFirst(events);
    if (taken < events.size())
        return WAIT_OBJECT_0 + static_cast<DWORD>(taken);

    PollSet pollSet(events, fds);
    pollfd* polls = pollSet.data();
    const std::size_t count = pollSet.size();

    const Clock::time_point deadline =
        timeoutMs == INFINITE ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        AddWaiters(events, 1);
        taken = TakeFirst(events);
        if (taken < events.size()) {
            AddWaiters(events, -1);
            return WAIT_OBJECT_0 + static_cast<DWORD>(taken);
        }
        int r;
        do {
            r = ::poll(polls, count, RemainingMs(timeoutMs, deadline));
        } while (r < 0 && errno == EINTR);
        AddWaiters(events, -1);
        if (r < 0) {
            SetLastErrorFromErrno(errno);
            return WAIT_FAILED;
        }
        if (r == 0) {
            if (RemainingMs(timeoutMs, deadline) != 0)
                continue; // the INT_MAX cap ran out, not the caller's time-out
            return WAIT_TIMEOUT;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const short revents = polls[i].revents;
            if (revents == 0)
                continue;
            if (revents & POLLNVAL)
                return Fail(ERROR_INVALID_HANDLE);
            if (i >= events.size())
                return WAIT_OBJECT_0 + static_cast<DWORD>(i);
            if (events[i]->TakeAfterWake())
                return WAIT_OBJECT_0 + static_cast<DWORD>(i);
        }
        // Every woken event was taken by another waiter first: wait on.
    }
}

} // namespace Platform
