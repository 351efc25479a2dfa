#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace Transports {

// The answer bytes a channel's incoming calls may hold in memory at once: what the calls
// that run may produce, reserved before each runs (a read's count, clipped to what the
// file can give), and the answers made and not yet written to the device, which the
// channel tells through its sending source. A call waits for room before it runs; one
// call always fits when nothing else is outstanding, so that a single answer larger than
// the bound still goes. So at most about the bound, or one answer, exists at once,
// whatever the peer asks and whether or not it reads.
//
// Safe to use from any thread: the dispatcher's workers reserve and release, the
// channel's I/O thread tells of answers written (OnSent).
class CAnswerBudget {
public:
    explicit CAnswerBudget(std::uint64_t bound) : bound_(bound) {}
    CAnswerBudget(const CAnswerBudget&) = delete;
    CAnswerBudget& operator=(const CAnswerBudget&) = delete;

    // The bytes of the answers made and not yet written; set before calls run (none
    // without it).
    void SetSendingSource(std::function<std::uint64_t()> sending);
    // Waits until bytes fit, and reserves them: true. False, reserving nothing, when
    // AbandonWaiting came while it waited, or while stopped.
    bool Reserve(std::uint64_t bytes);
    // Takes the mutex only when a call waits for room (every call releases what it
    // reserved, and the I/O thread holds the mutex while it takes answers to send).
    void Release(std::uint64_t bytes);
    // Answers were written (or dropped): waiting calls look again.
    void OnSent();
    // Held while answers move between the places the sending source adds up (from the
    // queue into the frame being written), so that no call finds room half way.
    std::unique_lock<std::mutex> HoldSending() { return std::unique_lock<std::mutex>(mutex_); }
    // Every call waiting now gives up: their connection is gone.
    void AbandonWaiting();
    // While stopped, Reserve refuses at once; stopping abandons the waiting calls.
    void SetStopped(bool stopped);
    std::uint64_t get_Reserved();

private:
    // Under mutex_.
    bool Fits(std::uint64_t bytes) const;

    const std::uint64_t bound_;
    std::function<std::uint64_t()> sending_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Changed under mutex_, except by Release: a caller counts itself waiting before it
    // looks at reserved_, and Release looks at waiting_ after it changed reserved_, so
    // either the caller sees the room or Release sees the caller (and wakes it).
    std::atomic<std::uint64_t> reserved_{0};
    unsigned generation_ = 0;  // counts AbandonWaiting
    std::atomic<int> waiting_{0};
    bool stopped_ = false;
};

} // namespace Transports
