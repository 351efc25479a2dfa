#pragma once
#include "base/SmartPtr.h"
#include "platform/Event.h"
#include "platform/ICanceled.h"

namespace Platform {

// An ICanceled whose cancellation can also be waited for, together with other
// events and descriptors, so that blocking code wakes when it is cancelled.
class ICanceledEvent : public virtual ICanceled {
public:
    // A manual-reset event that becomes signalled when cancellation is requested.
    virtual Base::SmartPtr<CEvent> GetCancelEvent() = 0;
};

} // namespace Platform
