#pragma once
// Events that threads wait on, alone or together with file descriptors (sockets,
// devices, pipes) in one wait.
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/WinTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

namespace Platform {

// A signalled/unsignalled flag that threads can block on. A manual-reset event stays
// signalled until Reset; an auto-reset event lets exactly one waiter through per
// signal and is unsignalled again as that waiter wakes. Setting a signalled event
// changes nothing.
//
// Events are shared through SmartPtr: whoever waits on an event holds a reference
// to it for the time of the wait, so an owner that drops its reference (closes the
// event) never pulls it from under a waiting thread. Every operation is safe from
// any thread.
class CEvent : public virtual Base::Object {
public:
    // A descriptor to wait on, with what to wait for.
    struct WaitFd {
        int fd;
        bool forWriting = false; // false: readable (or closed by the other end)
    };

    // A new event, or null with the last error set when the system has no
    // descriptor left.
    static Base::SmartPtr<CEvent> Create(bool manualReset, bool initiallySignalled);

    ~CEvent() override;
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    void Set();
    void Reset();
    bool IsManualReset() const { return manualReset_; }
    // Whether the event is signalled now, without taking the signal of an auto-reset event.
    bool IsSignalled();

    // WAIT_OBJECT_0 when the event was (or became) signalled within timeoutMs
    // (INFINITE: no limit), else WAIT_TIMEOUT; WAIT_FAILED with the last error set.
    DWORD Wait(DWORD timeoutMs);

    // Waits until one of the events is signalled or one of the descriptors is ready.
    // Answers WAIT_OBJECT_0 + i for events[i], WAIT_OBJECT_0 + events.size() + j for
    // fds[j]; when several are ready, the lowest index wins. WAIT_TIMEOUT after
    // timeoutMs; WAIT_FAILED with the last error set for a null event, a descriptor
    // that is not open, or a failing poll. The caller holds a reference to every
    // event for the time of the call.
    static DWORD WaitAny(std::span<CEvent* const> events, std::span<const WaitFd> fds, DWORD timeoutMs);
    static DWORD WaitAny(std::span<CEvent* const> events, DWORD timeoutMs);

    // Waits as WaitAny does, then reports everything that is ready at once: takes the
    // signal of every signalled event and marks each ready event or descriptor with 1 in
    // `ready` (events first, then descriptors; it must have room for both). Signalled
    // events end the wait without a system call when there are no descriptors; with
    // descriptors, they are looked at without waiting, so they are never passed over.
    // The number of ready items, 0 after timeoutMs, -1 with the last error set as for
    // WaitAny.
    static int WaitSome(std::span<CEvent* const> events, std::span<const WaitFd> fds, DWORD timeoutMs,
                        std::span<std::uint8_t> ready);
    // Takes the signal of every signalled event, without a system call, and marks it with
    // 1 in `ready` (others are left as they are); the number taken.
    static int TakeSignalled(std::span<CEvent* const> events, std::span<std::uint8_t> ready);

private:
    class PollSet;
    CEvent(int fd, bool manualReset);
    // Takes the signal: for a manual-reset event, whether it is signalled; for an
    // auto-reset one, whether this call turned it from signalled to unsignalled.
    bool TryAcquire();
    // Wakes the threads blocked in poll on the descriptor.
    void Kick();
    // Empties the descriptor after a wake-up, and passes on a signal that is still
    // there to the other waiters.
    void Drain();
    static void AddWaiters(std::span<CEvent* const> events, int delta);
    // The lowest index among the events whose signal could be taken, or events.size().
    static std::size_t TakeFirst(std::span<CEvent* const> events);
    // After poll reported the event's descriptor readable: empties it and takes the signal.
    bool TakeAfterWake();
    // Empties the descriptor without taking the signal, passing a pending one on to other
    // sleepers as TakeAfterWake does.
    void ClearKick();

    // The event's state lives in `signalled_`; the descriptor only wakes threads that
    // sleep in poll, and `wakeCount_` (a futex) those that wait on this event alone.
    // Set makes the descriptor readable only while `waiters_` says that someone may sleep
    // in poll on it, and wakes the futex only while `sleepers_` says that someone may
    // sleep there, so signalling an event whose waiter is busy (the usual case for a
    // thread's own events) costs no system call. Set stores the state and then reads the
    // counts; a waiter counts itself in and then reads the state: with all of them
    // sequentially consistent, one of the two always sees the other, so no signal is
    // missed (a futex sleeper also reads wakeCount_ before it looks at the state, and
    // does not sleep once Set has moved it on). The state's release and acquire order
    // everything the setter did before Set before what the woken thread does next. No
    // lock is involved, so a woken thread never waits for its setter.
    const int fd_;
    const bool manualReset_;
    std::atomic<bool> signalled_;
    std::atomic<int> waiters_{0};
    std::atomic<int> sleepers_{0};
    std::atomic<std::uint32_t> wakeCount_{0};
};

} // namespace Platform
