#include "platform/Event.h"

#include "platform/LastError.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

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

} // namespace

Base::SmartPtr<CEvent> CEvent::Create(bool manualReset, bool initiallySignalled) {
    const int fd = ::eventfd(initiallySignalled ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
        SetLastErrorFromErrno(errno);
        return nullptr;
    }
    return Base::SmartPtr<CEvent>(new CEvent(fd, manualReset));
}

CEvent::CEvent(int fd, bool manualReset) : fd_(fd), manualReset_(manualReset) {}

CEvent::~CEvent() { ::close(fd_); }

void CEvent::Set() {
    std::lock_guard<std::mutex> guard(setMutex_);
    const std::uint64_t one = 1;
    // A full counter (EAGAIN) is still signalled, which is all that Set promises.
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

void CEvent::Reset() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
}

bool CEvent::IsSignalled() {
    pollfd p{fd_, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    if (r != 1 || (p.revents & POLLIN) == 0)
        return false;
    std::lock_guard<std::mutex> synchronise(setMutex_);
    return true;
}

bool CEvent::TryAcquire() {
    if (!manualReset_) {
        // Reading empties the counter: of all the waiters that saw the signal, only
        // the one whose read succeeds goes through.
        std::uint64_t count = 0;
        if (::read(fd_, &count, sizeof count) != static_cast<ssize_t>(sizeof count))
            return false;
    }
    std::lock_guard<std::mutex> synchronise(setMutex_);
    return true;
}

DWORD CEvent::Wait(DWORD timeoutMs) {
    CEvent* self = this;
    return WaitAny(std::span<CEvent* const>(&self, 1), {}, timeoutMs);
}

DWORD CEvent::WaitAny(std::span<CEvent* const> events, DWORD timeoutMs) {
    return WaitAny(events, {}, timeoutMs);
}

DWORD CEvent::WaitAny(std::span<CEvent* const> events, std::span<const WaitFd> fds, DWORD timeoutMs) {
    const std::size_t count = events.size() + fds.size();
    std::array<pollfd, 16> small{};
    std::vector<pollfd> large;
    pollfd* polls = small.data();
    if (count > small.size()) {
        large.resize(count);
        polls = large.data();
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i] == nullptr)
            return Fail(ERROR_INVALID_HANDLE);
        polls[i] = pollfd{events[i]->fd_, POLLIN, 0};
    }
    for (std::size_t j = 0; j < fds.size(); ++j)
        polls[events.size() + j] = pollfd{fds[j].fd, static_cast<short>(fds[j].forWriting ? POLLOUT : POLLIN), 0};

    const Clock::time_point deadline =
        timeoutMs == INFINITE ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int r = ::poll(polls, count, RemainingMs(timeoutMs, deadline));
        if (r < 0) {
            if (errno == EINTR)
                continue;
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
            if (i < events.size()) {
                if (events[i]->TryAcquire())
                    return WAIT_OBJECT_0 + static_cast<DWORD>(i);
            } else {
                return WAIT_OBJECT_0 + static_cast<DWORD>(i);
            }
        }
        // Every ready event was an auto-reset one that another waiter took: wait on.
    }
}

} // namespace Platform
