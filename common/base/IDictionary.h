#pragma once
#include "base/ICollection.h"
#include "base/SmartPtr.h"

namespace Base {

// A map from unique keys to values.
template <class K, class V>
class IDictionary : public virtual Object {
public:
    // A missing key throws KeyNotFoundException (empty message).
    virtual V get_Item(K key) const = 0;
    // Inserts the key or replaces its value.
    virtual void set_Item(K key, V value) = 0;
    // Snapshots, in enumeration order.
    virtual SmartPtr<ICollection<K>> get_Keys() const = 0;
    virtual SmartPtr<ICollection<V>> get_Values() const = 0;
    // The same as set_Item: an existing key's value is replaced.
    virtual void Add(K key, V value) = 0;
    virtual int ContainsKey(K key) const = 0;
    // 1 when the key was there.
    virtual int Remove(K key) = 0;
    // 1 and value set when present; 0 and value untouched when absent.
    virtual int TryGetValue(K key, V& value) const = 0;
};

} // namespace Base
