#pragma once
#include "base/SmartPtr.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ZelvioLib {

// Keeps several steps of a copy in flight while their outcomes are taken in the
// order the steps were queued. Each step has a work part, run on one of `depth`
// worker threads (calls to a peer block their thread, so several threads are what
// puts several calls on the wire), and a finish part, run later on the owner's
// thread, strictly in queue order: whatever the finishes record (log entries,
// progress) comes out exactly as if the steps had run one after another. A free
// worker takes the oldest step it can run, and more steps than workers may wait for
// their finish, so that one slow step holds back neither the workers nor the queue.
//
// A step may name a guard, an earlier step: its work starts only once the guard's
// ended, and runs only when the guard succeeded (a copy into a folder that is being
// created waits for that folder, without keeping a worker from other steps, and is
// dropped with its finish when the folder could not be made). A dropped step counts
// as failed for the steps it guards in turn.
//
// When a work part throws, the exception reaches the owner from the call that
// finishes that step, once every step in flight has ended; the steps behind it are
// then finished only where their work succeeded (or they are marked to be kept), so
// that what was done is still recorded. Until then nothing is rethrown.
//
// The owner's thread alone calls the members. The destructor waits for the work in
// flight and drops the finishes still due.
class CCopyPipeline {
public:
    class Step;
    using StepRef = std::shared_ptr<Step>;
    // Work: true when it succeeded. Finish: gets that answer.
    using Work = std::function<bool()>;
    using Finish = std::function<void(bool ok)>;

    // depth >= 1 worker threads.
    explicit CCopyPipeline(unsigned depth);
    ~CCopyPipeline();
    CCopyPipeline(const CCopyPipeline&) = delete;
    CCopyPipeline& operator=(const CCopyPipeline&) = delete;

    // Queues a step (work on a worker, then finish in order); first finishes the
    // oldest steps while `depth` works are in flight.
    StepRef Queue(Work work, Finish finish, StepRef guard = nullptr, std::vector<StepRef> after = {});
    // Queues a step whose work starts only once every step queued since its guard
    // (the guard included) has ended, and runs only when all of those succeeded; its
    // finish gets false otherwise (and may do the work then, in order, behind what
    // the failed steps' finishes do): what must follow all that went into a folder
    // (closing it to new entries) without the owner waiting for it.
    StepRef QueueAfterAll(Work work, Finish finish, const StepRef& guard);
    // A finish with no work, run in order (with ok = true) once its guard succeeded.
    // keepAfterFailure: also run when an earlier step threw (it must not call out).
    void Defer(std::function<void()> finish, StepRef guard = nullptr, bool keepAfterFailure = false);
    // Finishes every step queued so far, in order.
    void FinishAll();
    // Waits until no work is in flight, finishing nothing.
    void WaitAll();
    // True when the step ended and succeeded (its guards included); waits for it.
    bool Succeeded(const StepRef& step);
    // True while the steps behind a failed one are finished.
    bool IsSalvaging() const { return salvaging; }
    // True while a finish runs (what it records is in its turn already).
    bool IsFinishing() const { return finishing > 0; }

    // After the owner's own failure: waits for every work in flight and finishes,
    // in order, only the steps whose work succeeded (and the deferred ones marked to
    // be kept); exceptions of those finishes are dropped. The pipeline is empty after.
    void FinishSucceeded();

private:
    void RunWorker();
    // The oldest queued step whose guard and the steps it follows have ended (under
    // the mutex); null when none.
    StepRef NextRunnable();
    static bool HasEnded(const StepRef& step); // under the mutex
    void Run(const StepRef& step);
    void WaitFor(const StepRef& step);
    // Waits under the mutex until the step ended.
    void WaitEnded(const StepRef& step, std::unique_lock<std::mutex>& lock);
    bool FinishOldest();
    // After a work part threw: every work ends, what succeeded is finished, the
    // first exception is rethrown.
    [[noreturn]] void Salvage(std::exception_ptr failure);
    bool GuardSucceeded(const StepRef& step);
    StepRef PopOldest();
    void CallFinish(const StepRef& step, bool ok);

    unsigned depth;
    // Steps with a work part that may wait for their finish.
    std::size_t window;
    std::vector<std::thread> workers;
    std::deque<StepRef> due; // queued, not yet finished, oldest first
    std::size_t worksDue = 0; // of those, the ones with a work part
    bool salvaging = false;
    int finishing = 0;
    std::mutex mutex; // guards the steps' end state and the queue below
    std::condition_variable ended; // a step ended
    std::condition_variable runnable; // for the workers
    std::deque<StepRef> waiting; // works not started, oldest first
    // Threads waiting on `ended` for every step (those waiting for one step are
    // counted in it).
    int waitersForAny = 0;
    bool stopping = false;
};

} // namespace ZelvioLib
