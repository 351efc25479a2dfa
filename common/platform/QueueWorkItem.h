#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "platform/Event.h"

namespace Platform {

// A unit of work for CWorkerParallelPool or CQueueTask.
class CQueueWorkItem : public virtual Base::Object {
public:
    // Does the work. `cancelEvent` is a manual-reset event that becomes signalled
    // when the runner is being stopped; long items wait on it (or test it) and give
    // up early. The runners ignore the value; callers read results from their items.
    virtual int Execute(Base::SmartPtr<CEvent> cancelEvent) = 0;

    // For runners: executes the item, catching whatever it throws (a Base::Exception*
    // is deleted). False when it threw.
    static bool ExecuteCatching(CQueueWorkItem& item, const Base::SmartPtr<CEvent>& cancelEvent);
};

} // namespace Platform
