#pragma once
#include "base/List.h"
#include "base/Lock.h"
#include "base/SmartPtr.h"
#include "platform/Event.h"
#include "platform/QueueWorkItem.h"

#include <atomic>
#include <deque>
#include <thread>
#include <vector>

namespace Platform {

// A fixed set of worker threads that runs one batch of work items at a time to
// completion: the caller hands over a list and blocks until every item has run.
// Items of a batch start in list order, up to one per worker at a time, and may
// finish in any order. Any thread may call ExecuteAll; batches are served one at a
// time. Stop must not be called from inside an item.
class CWorkerParallelPool : public virtual Base::Object {
public:
    using ItemList = Base::List<Base::SmartPtr<CQueueWorkItem>>;

    CWorkerParallelPool();
    // Stops the pool.
    ~CWorkerParallelPool() override;

    // Starts max(count, 1) workers; 1 at once when started already. 0 when an event
    // or a thread cannot be made (the workers made so far keep running).
    virtual int Start(unsigned count);
    // Ends the workers (items that run are handed the signalled stop event and
    // awaited), drops what is still queued and wakes every ExecuteAll caller, who
    // then returns 0. 0 when not started.
    virtual int Stop();
    int IsStarted() const { return started.load(std::memory_order_acquire); }

    // Runs every item and returns 1 when all have run. 0 at once when the pool is not
    // started or the list is empty; 0 when the pool is stopped meanwhile. Null
    // elements are skipped. A null list throws ArgumentNullException "Argument items is NULL".
    virtual int ExecuteAll(Base::SmartPtr<ItemList> items);

    // The process-wide pool, made (not started) on first use.
    static Base::SmartPtr<CWorkerParallelPool> GetGlobalPool();

private:
    // One start's events. Every user holds its own references, so Stop dropping
    // the pool's never closes an event that someone still waits on.
    struct Events {
        Base::SmartPtr<CEvent> work; // auto-reset: an item waits in the queue
        Base::SmartPtr<CEvent> idle; // manual-reset: the batch has finished
        Base::SmartPtr<CEvent> stop; // manual-reset: the pool stops; every item's cancel event
    };

    Events CurrentEvents();
    void WorkerLoop(Events events);
    void ExecuteQueuedRequest(const Events& events);

    Base::Lock startLock; // serialises Start and Stop
    std::vector<std::thread> threads;
    std::atomic<int> started{0};
    Base::Lock executeLock;                // one ExecuteAll at a time
    std::atomic<std::int32_t> activeCallers{0};
    Base::Lock queueLock;                  // guards everything below
    Events events;                         // null while stopped
    std::deque<Base::SmartPtr<CQueueWorkItem>> queue;
    int pending = 0;                       // items of the batch that have not finished
};

} // namespace Platform
