#pragma once
#include "base/Object.h"

#include <cstdint>
#include <type_traits>

namespace Base {

// A plain value (a window handle, an opaque pointer) as a reference-counted object, so
// that it can live in lists and serve as a dictionary key. Boxes are equal when they
// are boxes of the same T holding the same value; they keep Object's default order, so
// all non-null boxes sort as equal.
template <class T>
class Box : public virtual Object {
public:
    explicit Box(T value) : value_(value) {}

    T get_Value() const { return value_; }

    bool Equals(Object* other) override {
        auto* box = dynamic_cast<Box<T>*>(other);
        return box != nullptr && box->value_ == value_;
    }

    // The held value taken as an unsigned 32-bit number.
    std::uint32_t GetHashCode() override {
        if constexpr (std::is_pointer_v<T>)
            return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(value_));
        else
            return static_cast<std::uint32_t>(value_);
    }

private:
    T value_;
};

} // namespace Base
