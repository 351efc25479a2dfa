#pragma once
#include "base/IEnumerable.h"

namespace Base {

template <class T>
class ICollection : public virtual IEnumerable<T> {
public:
    virtual int get_IsReadOnly() const = 0;
    virtual int get_IsSynchronized() const = 0;
    virtual int get_Count() const = 0;
    virtual void Add(T item) = 0;
    virtual void Clear() = 0;
    virtual int Contains(T item) const = 0;
    // Adds every element to target (which is not cleared first).
    virtual void CopyTo(ICollection<T>* target) const = 0;
    virtual void Remove(T item) = 0;
};

} // namespace Base
