#pragma once
#include "base/Lock.h"
#include "base/SmartPtr.h"
#include "platform/AsyncTask.h"
#include "platform/QueueWorkItem.h"

#include <atomic>
#include <deque>

namespace Platform {

// A task that runs queued work items one at a time, in the order they were queued,
// on its own thread, until it is cancelled. Items may be queued before or after Start.
class CQueueTask : public virtual CAsyncTask {
public:
    CQueueTask();

    // Appends the item and wakes the task. Any thread.
    virtual void QueueWorkItem(Base::SmartPtr<CQueueWorkItem> item);
    // The task's Reset; when it succeeds, the queue is emptied as well.
    int Reset() override;
    // 1 while an item is being taken or executed.
    int IsBusy() const { return busy.load(std::memory_order_acquire); }

protected:
    // Runs items until cancelled; an item's exception is logged and the next item runs.
    // Returns 1.
    int Run() override;

private:
    Base::SmartPtr<CQueueWorkItem> TakeItem();

    std::atomic<int> busy{0};
    Base::Lock lock;
    const Base::SmartPtr<CEvent> workEvent; // auto-reset: items are waiting
    std::deque<Base::SmartPtr<CQueueWorkItem>> queue;
};

} // namespace Platform
