/*
 * Gives Object its default behaviour by identity: equality and hash both come from the address, so
 * equal objects hash alike.
 */
#include "base/Object.h"

#include "base/String.h"

namespace Base {

bool Object::Equals(Object* other) { return other == this; }

int Object::CompareTo(Object* other) { return other == nullptr ? 1 : 0; }

std::uint32_t Object::GetHashCode() {
    auto a = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this));
    return a ^ (a >> 16);
}

String Object::ToString() { return String(); }

} // namespace Base
