#pragma once
#include "base/Object.h"

namespace Base {

// A reference-counted callback with one operation that takes no arguments.
class CCallback : public virtual Object {
public:
    virtual void Invoke() = 0;
};

} // namespace Base
