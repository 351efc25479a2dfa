/*
 * Runs a job on its own thread and lets other threads cancel it, wait for it and read its value.
 * Start hands the thread a counted reference; ThreadRoutine then runs the job, stores the value,
 * calls Finish and last of all publishes `ended` and signals endedEvent. Waits and queries go by
 * the `ended` flag, and the event only wakes them. Cancel sets a flag and an event, so a job stops
 * early only if its Run looks at them. Reset joins the ended thread and clears the state for
 * another Start.
 */
#include "platform/AsyncTask.h"

#include "base/CLog.h"
#include "base/Exception.h"
#include "platform/LastError.h"

#include <cerrno>
#include <exception>
#include <system_error>

namespace Platform {
namespace {

constexpr unsigned LogFailures = 8;
constexpr DWORD WatchIntervalMs = 250;

// Runs the job so that nothing escapes the thread: an exception is logged and the
// job counts as failed (0).
int RunGuarded(CAsyncTask& task, int (CAsyncTask::*run)()) {
    try {
        return (task.*run)();
    } catch (Base::Exception* e) {
        Base::CLog::Instance().Write(LogFailures, u"CAsyncTask::Run threw exception: %s", e->Message);
        // These exceptions are thrown as pointers, so whoever catches one owns it.
        delete e;
    } catch (const std::exception& e) {
        Base::CLog::Instance().Write(LogFailures, u"CAsyncTask::Run threw exception: %S", e.what());
    } catch (...) {
        Base::CLog::Instance().Write(LogFailures, u"CAsyncTask::Run threw an unknown exception");
    }
    return 0;
}

} // namespace

CAsyncTask::CAsyncTask() : cancelEvent(CEvent::Create(true, false)), endedEvent(CEvent::Create(true, false)) {}

CAsyncTask::~CAsyncTask() {
    if (!thread.joinable())
        return;
    // The thread's own reference was the last one: the task dies on its thread,
    // which cannot join itself and ends right after this.
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

void CAsyncTask::ThreadRoutine(Base::SmartPtr<CAsyncTask> task) {
    const int value = RunGuarded(*task, &CAsyncTask::Run);
    // Relaxed is enough: the release store to `ended` below publishes this value to readers that
    // check HasEnded first.
    task->result.store(value, std::memory_order_relaxed);
    if (task->progress) {
        // An exception leaving the thread's function would terminate the process, so a failing
        // Finish is only logged and the run still ends normally.
        try {
            task->progress->Finish(value);
        } catch (Base::Exception* e) {
            Base::CLog::Instance().Write(LogFailures, u"CAsyncTask progress Finish threw exception: %s", e->Message);
            delete e;
        } catch (...) {
            Base::CLog::Instance().Write(LogFailures, u"CAsyncTask progress Finish threw an exception");
        }
    }
    // Set after Finish, so a waiter that returns knows the thread is done with the progress sink.
    // The flag comes before the event, so a woken waiter finds it set.
    task->ended.store(1, std::memory_order_release);
    task->endedEvent->Set();
    // `task` goes last: when it held the final reference, the task is destroyed here.
}

int CAsyncTask::Start(IProgress* progress) {
    if (started.load(std::memory_order_acquire)) {
        Reset();
        // Reset leaves `started` set when the earlier run is still going; this second look detects
        // that and refuses the new start.
        if (started.load(std::memory_order_acquire))
            return 0;
    }
    this->progress = progress;
    if (!cancelEvent || !endedEvent)
        return 0;
    // Both end marks are cleared before the thread exists. Done afterwards, this could wipe out
    // the marks of a job that had already finished, and WaitForResult would never return.
    ended.store(0, std::memory_order_relaxed);
    endedEvent->Reset();
    try {
        thread = std::thread(&CAsyncTask::ThreadRoutine, Base::SmartPtr<CAsyncTask>(this));
    } catch (const std::system_error& e) {
        SetLastErrorFromErrno(e.code().value());
        return 0;
    }
    started.store(1, std::memory_order_release);
    return 1;
}

int CAsyncTask::Cancel() {
    canceled.store(1, std::memory_order_release);
    if (cancelEvent)
        cancelEvent->Set();
    return 1;
}

int CAsyncTask::IsStarted() { return started.load(std::memory_order_acquire); }

bool CAsyncTask::HasEnded() const { return ended.load(std::memory_order_acquire) != 0; }

int CAsyncTask::IsRunning() { return started.load(std::memory_order_acquire) && !HasEnded() ? 1 : 0; }

void CAsyncTask::StoreResult(int* out, int value) const {
    if (out)
        *out = value;
}

int CAsyncTask::WaitForResult(int* result) {
    StoreResult(result, 0);
    if (!started.load(std::memory_order_acquire))
        return 0;
    // The flag is tested again after each wake-up, so a return from Wait alone is never taken as
    // the end of the job.
    while (!HasEnded())
        endedEvent->Wait(INFINITE);
    StoreResult(result, this->result.load(std::memory_order_relaxed));
    return 1;
}

int CAsyncTask::Wait(int* result, ICanceled* watcher) {
    StoreResult(result, 0);
    if (!started.load(std::memory_order_acquire))
        return 0;
    if (watcher == nullptr)
        return WaitForResult(result);
    while (!HasEnded()) {
        // After passing the cancellation on, this still waits without limit for Run to return.
        if (watcher->IsCanceled()) {
            Cancel();
            return WaitForResult(result);
        }
        endedEvent->Wait(WatchIntervalMs);
    }
    StoreResult(result, this->result.load(std::memory_order_relaxed));
    return 1;
}

int CAsyncTask::CancelAndWait() {
    if (IsRunning()) {
        Cancel();
        WaitForResult(nullptr);
    }
    return 1;
}

// A job may itself yield 0, so only the return value tells a finished run from a missing result.
int CAsyncTask::GetResult(int* result) {
    if (!started.load(std::memory_order_acquire) || !HasEnded()) {
        StoreResult(result, 0);
        return 0;
    }
    StoreResult(result, this->result.load(std::memory_order_relaxed));
    return 1;
}

int CAsyncTask::Reset() {
    if (started.load(std::memory_order_acquire) && !HasEnded())
        return 0;
    // The thread has done all its work; joining waits at most for it to return.
    if (thread.joinable())
        thread.join();
    started.store(0, std::memory_order_release);
    progress = nullptr;
    result.store(0, std::memory_order_relaxed);
    canceled.store(0, std::memory_order_release);
    if (cancelEvent)
        cancelEvent->Reset();
    OnReset();
    return 1;
}

int CAsyncTask::IsCanceled() { return canceled.load(std::memory_order_acquire); }

Base::SmartPtr<CEvent> CAsyncTask::GetCancelEvent() { return cancelEvent; }

void CAsyncTask::OnReset() {}

int CAsyncTask::Run() { return 1; }

} // namespace Platform
