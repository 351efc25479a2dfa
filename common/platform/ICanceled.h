#pragma once
#include "base/Object.h"

namespace Platform {

// Asked by engines, file systems and file operations between steps: should they stop?
class ICanceled : public virtual Base::Object {
public:
    // Nonzero once cancellation was requested.
    virtual int IsCanceled() = 0;
};

} // namespace Platform
