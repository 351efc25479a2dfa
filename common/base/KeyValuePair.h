#pragma once
#include "base/Object.h"

#include <utility>

namespace Base {

// One entry of a dictionary as its enumerator and CopyTo hand it out.
template <class K, class V>
class KeyValuePair : public virtual Object {
public:
    KeyValuePair(K key, V value) : Key(std::move(key)), Value(std::move(value)) {}

    K Key;
    V Value;
};

} // namespace Base
