/*
 * Feeds a queue of work items to one worker loop, with workEvent as the signal between the two
 * sides. QueueWorkItem appends and signals; Run waits, takes one item through TakeItem and
 * executes it outside the lock, so more can be queued meanwhile. The lock guards the queue in
 * QueueWorkItem, TakeItem and Reset.
 */
#include "platform/QueueTask.h"

#include "base/CLog.h"
#include "base/ScopeLock.h"
#include "platform/LastError.h"

namespace Platform {
namespace {

constexpr unsigned LogWorker = 256;

} // namespace

CQueueTask::CQueueTask() : workEvent(CEvent::Create(false, false)) {}

void CQueueTask::QueueWorkItem(Base::SmartPtr<CQueueWorkItem> item) {
    Base::ScopeLock guard(&lock);
    queue.push_back(std::move(item));
    if (workEvent)
        workEvent->Set();
}

int CQueueTask::Reset() {
    if (!CAsyncTask::Reset())
        return 0;
    Base::ScopeLock guard(&lock);
    if (workEvent)
        workEvent->Reset();
    queue.clear();
    busy.store(0, std::memory_order_release);
    return 1;
}

Base::SmartPtr<CQueueWorkItem> CQueueTask::TakeItem() {
    Base::ScopeLock guard(&lock);
    if (queue.empty())
        return nullptr;
    Base::SmartPtr<CQueueWorkItem> item = std::move(queue.front());
    queue.pop_front();
    // Signals do not add up: three items queued before Start leave the event set once. Setting it
    // again here leads the loop on to the second and third.
    if (!queue.empty())
        workEvent->Set(); // come round again for the next one
    return item;
}

int CQueueTask::Run() {
    if (!workEvent)
        return 1;
    for (;;) {
        CEvent* events[] = {cancelEvent.get(), workEvent.get()};
        // The cancel event comes first: once cancelled, no further item starts.
        if (CEvent::WaitAny(events, INFINITE) != WAIT_OBJECT_0 + 1)
            return 1;
        // Raised before the item leaves the queue, so a taken item is never reported as idle.
        busy.store(1, std::memory_order_release);
        if (Base::SmartPtr<CQueueWorkItem> item = TakeItem()) {
            if (!CQueueWorkItem::ExecuteCatching(*item, cancelEvent))
                Base::CLog::Instance().Write(LogWorker, u"CQueueTask::Run work item threw exception! %d",
                                             static_cast<int>(GetLastError()));
        }
        busy.store(0, std::memory_order_release);
    }
}

} // namespace Platform
