/*
 * Runs a batch of work items on a fixed set of threads while the submitting thread sleeps.
 * ExecuteAll queues the items and signals the work event; workers pass that signal along as they
 * take items, and the one that finishes the last item sets the idle event, which releases the
 * caller. The queue, the pending count and the current events change only under queueLock. Start
 * has to come before ExecuteAll, and Stop ends both sides through one shared stop event.
 */
#include "platform/WorkerParallelPool.h"

#include "base/CLog.h"
#include "base/Exception.h"
#include "base/ScopeLock.h"
#include "platform/LastError.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace Platform {
namespace {

constexpr unsigned LogWorker = 256;
// Stop waits at most about 10 x 100 ms, one second, for callers to leave, then goes on regardless.
constexpr int StopCallerChecks = 10;
constexpr auto StopCallerInterval = std::chrono::milliseconds(100);

} // namespace

CWorkerParallelPool::CWorkerParallelPool() = default;

CWorkerParallelPool::~CWorkerParallelPool() { Stop(); }

Base::SmartPtr<CWorkerParallelPool> CWorkerParallelPool::GetGlobalPool() {
    static const Base::SmartPtr<CWorkerParallelPool> pool = Base::MakeSmart<CWorkerParallelPool>();
    return pool;
}

CWorkerParallelPool::Events CWorkerParallelPool::CurrentEvents() {
    Base::ScopeLock guard(&queueLock);
    return events;
}

int CWorkerParallelPool::Start(unsigned count) {
    Base::ScopeLock guard(&startLock);
    if (started.load(std::memory_order_acquire))
        return 1;
    Events made{CEvent::Create(false, false), CEvent::Create(true, true), CEvent::Create(true, false)};
    if (!made.work || !made.idle || !made.stop)
        return 0;
    {
        // The events are in place before started becomes 1, so a caller that sees the pool started
        // finds them.
        Base::ScopeLock queueGuard(&queueLock);
        events = made;
        pending = 0;
    }
    // Must precede the threads: WorkerLoop tests started before its first wait, so a worker that
    // saw 0 would exit at once.
    started.store(1, std::memory_order_release);
    for (unsigned i = 0; i < std::max(count, 1u); ++i) {
        try {
            threads.emplace_back(&CWorkerParallelPool::WorkerLoop, this, made);
        } catch (const std::system_error& e) {
            SetLastErrorFromErrno(e.code().value());
            return 0;
        }
    }
    return 1;
}

int CWorkerParallelPool::Stop() {
    Base::ScopeLock guard(&startLock);
    if (!started.load(std::memory_order_acquire))
        return 0;
    // Cleared before the stop event is set, so that whoever the event wakes already reads 0.
    started.store(0, std::memory_order_release);
    const Events current = CurrentEvents();
    current.stop->Set();
    for (std::thread& t : threads)
        t.join();
    threads.clear();
    // Callers woke on the stop event; give them a moment to leave.
    for (int i = 0; i < StopCallerChecks && activeCallers.load(std::memory_order_acquire) != 0; ++i)
        std::this_thread::sleep_for(StopCallerInterval);
    // Declared outside the locked block so that the dropped items are released after queueLock is
    // let go.
    std::deque<Base::SmartPtr<CQueueWorkItem>> dropped;
    {
        Base::ScopeLock queueGuard(&queueLock);
        dropped.swap(queue);
        pending = 0;
        events = Events{}; // callers still inside hold their own references
    }
    return 1;
}

int CWorkerParallelPool::ExecuteAll(Base::SmartPtr<ItemList> items) {
    if (!items)
        Base::Throw<Base::ArgumentNullException>(u"Argument items is NULL");
    if (!started.load(std::memory_order_acquire) || items->get_Count() == 0)
        return 0;
    Base::ScopeLock executeGuard(&executeLock);
    // Checked again because Stop may have run while this caller waited its turn for executeLock.
    if (!started.load(std::memory_order_acquire))
        return 0;
    activeCallers.fetch_add(1, std::memory_order_acq_rel);
    Events batch;
    {
        Base::ScopeLock queueGuard(&queueLock);
        batch = events;
        // The events are null when Stop cleared them after the check above; nothing is queued then
        // and the result is 0.
        if (batch.work) {
            int count = 0;
            for (const Base::SmartPtr<CQueueWorkItem>& item : *items)
                if (item) {
                    queue.push_back(item);
                    ++count;
                }
            // A list of nulls leaves pending at 0 and idle still signalled from Start or the
            // previous batch, so the wait below returns at once with 1.
            pending = count;
            if (count != 0) {
                // Reset comes before the work signal, and both under queueLock, so no worker can
                // finish an item and set idle before this reset wipes out the old signal.
                batch.idle->Reset();
                batch.work->Set();
            }
        }
    }
    int ok = 0;
    if (batch.work) {
        CEvent* waits[] = {batch.idle.get(), batch.stop.get()};
        // If idle and stop are both signalled, the lower index, idle, wins; the second look at
        // started still turns that into 0.
        ok = CEvent::WaitAny(waits, INFINITE) == WAIT_OBJECT_0 && started.load(std::memory_order_acquire) ? 1 : 0;
    }
    activeCallers.fetch_sub(1, std::memory_order_acq_rel);
    return ok;
}

void CWorkerParallelPool::WorkerLoop(Events mine) {
    // Stop stands first so that it wins over work when both are signalled.
    CEvent* waits[] = {mine.stop.get(), mine.work.get()};
    while (started.load(std::memory_order_acquire)) {
        const DWORD r = CEvent::WaitAny(waits, INFINITE);
        if (r == WAIT_OBJECT_0)
            return;
        if (r != WAIT_OBJECT_0 + 1) {
            Base::CLog::Instance().Write(LogWorker, u"CWorkerParallelPool::WorkerThread wait failed: %d %d",
                                         static_cast<int>(r), static_cast<int>(GetLastError()));
            return;
        }
        ExecuteQueuedRequest(mine);
    }
}

void CWorkerParallelPool::ExecuteQueuedRequest(const Events& mine) {
    Base::SmartPtr<CQueueWorkItem> item;
    {
        Base::ScopeLock queueGuard(&queueLock);
        if (queue.empty())
            return;
        item = std::move(queue.front());
        queue.pop_front();
        // An auto-reset event holds one signal however often it is set, so the wake-ups are
        // chained. With three items, the first two takers each signal again and the third, leaving
        // the queue empty, does not.
        if (!queue.empty())
            mine.work->Set(); // wake exactly one more worker for the next item
    }
    if (!CQueueWorkItem::ExecuteCatching(*item, mine.stop))
        Base::CLog::Instance().Write(LogWorker, u"CWorkerParallelPool::ExecuteQueuedRequest threw exception! %d",
                                     static_cast<int>(GetLastError()));
    {
        // Reached after a failed item too; otherwise pending would never get to 0 and the caller
        // would sleep on.
        Base::ScopeLock queueGuard(&queueLock);
        if (pending == 0 || --pending == 0)
            mine.idle->Set();
    }
}

} // namespace Platform
