#pragma once
#include "base/SmartPtr.h"
#include "platform/Event.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace Transports {

// Sets the events of answered calls on a thread of its own. The thread that reads the
// answers (a channel's I/O thread) reads them one after another, and waking a sleeping
// caller costs the waker about as much as reading a small answer: when several answers
// come together, all but the first are handed here, so that reading goes on while
// their callers are woken. Every event posted is set, also when the waker stops; with
// no thread running, Post sets the event at once.
class CCallWaker {
public:
    CCallWaker() = default;
    ~CCallWaker();
    CCallWaker(const CCallWaker&) = delete;
    CCallWaker& operator=(const CCallWaker&) = delete;

    // False when the thread cannot be made (posted events are then set at once).
    bool Start();
    // Sets what is still posted and ends the thread.
    void Stop();
    void Post(Base::SmartPtr<Platform::CEvent> event);

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable posted_;
    std::vector<Base::SmartPtr<Platform::CEvent>> events_;
    bool running_ = false;
    bool sleeping_ = false;
    std::thread thread_;
};

} // namespace Transports
