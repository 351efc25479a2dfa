#pragma once
#include "base/SmartPtr.h"
#include "platform/Event.h"
#include "platform/ICanceledEvent.h"
#include "platform/IProgress.h"

#include <atomic>
#include <thread>

namespace Platform {

// A long job run on a thread of its own: subclasses override Run. A task owns at
// most one thread at a time; it can be cancelled cooperatively (a flag and a
// manual-reset event), waited for, asked for its result, and started again once it
// has ended.
//
// Held through SmartPtr, which must own the task before it is started: the running
// thread holds a reference of its own, so the owner may drop its reference while
// the job runs. Start, Reset and the waits belong to the owning thread; Cancel and
// the queries may come from any thread.
class CAsyncTask : public virtual ICanceledEvent {
public:
    CAsyncTask();
    // Does not cancel; the thread holds a reference, so it has always ended (or is
    // ending on its own last reference) by the time the task is destroyed.
    ~CAsyncTask() override;

    // Starts Run on a new thread, reporting to `progress` (may be null; it must live
    // until the task has finished; its Finish gets the result). A task from an earlier
    // run is reset first. 0 when the previous run is still going (nothing changes) or
    // no thread could be made.
    virtual int Start(IProgress* progress);
    // Sets the cancel flag and signals the cancel event; does not wait. Returns 1.
    virtual int Cancel();
    // 1 from Start until Reset, also after the thread has ended.
    virtual int IsStarted();
    // 1 while the thread has not ended.
    virtual int IsRunning();
    // Waits for the thread, passing the watcher's cancellation (polled every 250 ms)
    // on to this task. Null watcher: WaitForResult. 0 (result 0) when never started.
    virtual int Wait(int* result, ICanceled* watcher);
    // Waits without limit for the thread and stores Run's value; 0 (result 0) when
    // never started. `result` may be null here and in Wait and GetResult.
    virtual int WaitForResult(int* result);
    // Cancels a running task and waits for it. Returns 1.
    virtual int CancelAndWait();
    // Run's value when started and ended (1); otherwise 0 and result 0.
    virtual int GetResult(int* result);
    // Forgets an ended run: result, cancel flag and event cleared, progress dropped,
    // then OnReset. 0 while the thread runs (nothing changes).
    virtual int Reset();

    int IsCanceled() override;
    Base::SmartPtr<CEvent> GetCancelEvent() override;

protected:
    // Called at the end of a successful Reset, to clear a subclass's per-run state.
    virtual void OnReset();
    // The job; its value is the task's result. Returns 1 unless overridden. An
    // exception that escapes it is logged and gives the result 0.
    virtual int Run();

    IProgress* progress = nullptr;   // the sink given to Start
    std::atomic<int> result{0};      // Run's value, once ended
    std::atomic<int> canceled{0};    // set by Cancel; Run tests it between steps
    const Base::SmartPtr<CEvent> cancelEvent; // manual-reset; null only when no event could be made

private:
    static void ThreadRoutine(Base::SmartPtr<CAsyncTask> task);
    bool HasEnded() const;
    void StoreResult(int* out, int value) const;

    std::thread thread;                // joinable from Start until Reset
    std::atomic<int> started{0};       // mirrors `thread` for queries from any thread
    std::atomic<int> ended{0};         // set by the thread after Finish
    const Base::SmartPtr<CEvent> endedEvent; // manual-reset, signalled with `ended`
};

} // namespace Platform
