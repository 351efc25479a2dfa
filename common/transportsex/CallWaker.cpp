/*
 * Sets posted events on one worker thread that sleeps on a condition variable. Post queues an
 * event under the mutex and notifies only if the worker sleeps; Run takes the whole queue and sets
 * the events with the mutex released, so posting goes on meanwhile.
 */
#include "transportsex/CallWaker.h"

#include <system_error>

namespace Transports {

CCallWaker::~CCallWaker() { Stop(); }

bool CCallWaker::Start() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (thread_.joinable())
        return true;
    try {
        running_ = true;
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        running_ = false;
        return false;
    }
    return true;
}

void CCallWaker::Stop() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!thread_.joinable())
            return;
        running_ = false;
    }
    posted_.notify_one();
    // Joins after the mutex is released, since Run needs it to drain the queue and see running_
    // false.
    thread_.join();
}

void CCallWaker::Post(Base::SmartPtr<Platform::CEvent> event) {
    if (event.IsNull())
        return;
    bool wake = false;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (running_) {
            events_.push_back(std::move(event));
            wake = sleeping_;
            // Clearing the flag here lets one post notify per sleep; later posts just join the
            // queue.
            sleeping_ = false;
        }
    }
    if (event)
        event->Set();  // no thread: at once
    else if (wake)
        posted_.notify_one();
}

// Takes everything posted at once; only sleeps (and needs waking) when nothing is left.
void CCallWaker::Run() {
    std::vector<Base::SmartPtr<Platform::CEvent>> taken;
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        if (events_.empty()) {
            // Tested only on an empty queue, so events posted before Stop are still set.
            if (!running_)
                return;
            sleeping_ = true;
            posted_.wait(hold, [this] { return !events_.empty() || !running_; });
            sleeping_ = false;
            continue;
        }
        taken.swap(events_);
        hold.unlock();
        for (const Base::SmartPtr<Platform::CEvent>& event : taken)
            event->Set();
        taken.clear();
        hold.lock();
    }
}

} // namespace Transports
