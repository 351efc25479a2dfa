#pragma once
#include "base/IEnumerator.h"
#include "base/SmartPtr.h"

namespace Base {

template <class T>
class IEnumerable : public virtual Object {
public:
    // A new enumerator positioned before the first element.
    virtual SmartPtr<IEnumerator<T>> GetEnumerator() const = 0;
};

} // namespace Base
