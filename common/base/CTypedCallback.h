#pragma once
#include "base/Object.h"

namespace Base {

// A reference-counted one-method callback, e.g. a channel's status report; called on
// the thread that produces the value. The default OnStatus ignores its argument.
template <class T>
class CTypedCallback : public virtual Object {
public:
    virtual void OnStatus(T /*value*/) {}
};

} // namespace Base
