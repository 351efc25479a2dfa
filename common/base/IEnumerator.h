#pragma once
#include "base/Object.h"

namespace Base {

// Walks a collection: MoveNext until it answers 0, reading get_Current after each 1.
template <class T>
class IEnumerator : public virtual Object {
public:
    // Back to the position before the first element.
    virtual void Reset() = 0;
    // 1 after moving to the next element, 0 when there is none.
    virtual int MoveNext() = 0;
    // A copy of the element at the current position.
    virtual T get_Current() = 0;
};

} // namespace Base
