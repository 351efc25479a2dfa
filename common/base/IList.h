#pragma once
#include "base/ICollection.h"

namespace Base {

// An ordered collection with access by index (0 to Count - 1).
template <class T>
class IList : public virtual ICollection<T> {
public:
    virtual const T& get_Item(int index) const = 0;
    virtual T& get_Item(int index) = 0;
    virtual void set_Item(int index, T value) = 0;
    virtual int IndexOf(T item) const = 0;
    virtual void Insert(int index, T item) = 0;
    virtual void RemoveAt(int index) = 0;
};

} // namespace Base
