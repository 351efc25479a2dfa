#pragma once
// Equality, order and hash of container elements and dictionary keys, by kind:
// integers and enumerations by value; strings ordinally (null first, case counts);
// objects through their own Equals, CompareTo and GetHashCode, with null first.
#include "base/Object.h"
#include "base/Operations.h"
#include "base/SmartPtr.h"
#include "base/String.h"

#include <cstdint>
#include <type_traits>

namespace Base {

template <class T, class = void>
struct ElementTraits {
    static_assert(sizeof(T) == 0, "containers hold integers, enumerations, strings, smart pointers or raw pointers");
};

template <class T>
struct ElementTraits<T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>> {
    static bool Equals(const T& a, const T& b) { return a == b; }
    static int Compare(const T& a, const T& b) { return Operations<T>::Compare(a, b); }
    static std::uint32_t Hash(const T& a) {
        if constexpr (sizeof(T) > 4) {
            auto v = static_cast<std::uint64_t>(a);
            return static_cast<std::uint32_t>(v ^ (v >> 32));
        } else {
            return static_cast<std::uint32_t>(a);
        }
    }
};

template <>
struct ElementTraits<String> {
    static bool Equals(const String& a, const String& b) { return a == b; }
    static int Compare(const String& a, const String& b) { return String::Compare(a, b, 0); }
    // a := a * 2 ^ unit over the text; then the folded low half and the length above it.
    static std::uint32_t Hash(const String& s) {
        if (s.IsNull()) return 0;
        std::uint32_t a = 0;
        for (char16_t c : s.View()) a = (a << 1) ^ c;
        return ((a ^ (a >> 16)) & 0xFFFFu) | (static_cast<std::uint32_t>(s.get_Length()) << 17);
    }
};

namespace ElementDetail {

// The Object part of a pointer, or null when its class is not an Object.
template <class U>
Object* AsObject(U* p) {
    if constexpr (std::is_base_of_v<Object, U>)
        return const_cast<Object*>(static_cast<const Object*>(p));
    else if constexpr (std::is_polymorphic_v<U>)
        return const_cast<Object*>(dynamic_cast<const Object*>(p));
    else
        return nullptr;
}

template <class U>
bool PointerEquals(U* a, U* b) {
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    Object* x = AsObject(a);
    Object* y = AsObject(b);
    return x != nullptr && y != nullptr && x->Equals(y);
}

template <class U>
int PointerCompare(U* a, U* b) {
    if (a == nullptr) return b == nullptr ? 0 : -1;
    Object* x = AsObject(a);
    Object* y = AsObject(b);
    if (b == nullptr) return x != nullptr ? x->CompareTo(nullptr) : 1;
    if (x != nullptr && y != nullptr) return x->CompareTo(y);
    auto p = reinterpret_cast<std::uintptr_t>(a), q = reinterpret_cast<std::uintptr_t>(b);
    return p < q ? -1 : (p > q ? 1 : 0);
}

template <class U>
std::uint32_t PointerHash(U* a) {
    if (a == nullptr) return 0;
    if (Object* x = AsObject(a)) return x->GetHashCode();
    auto p = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(a));
    return static_cast<std::uint32_t>(p ^ (p >> 32));
}

} // namespace ElementDetail

template <class U>
struct ElementTraits<SmartPtr<U>> {
    static bool Equals(const SmartPtr<U>& a, const SmartPtr<U>& b) { return ElementDetail::PointerEquals(a.get(), b.get()); }
    static int Compare(const SmartPtr<U>& a, const SmartPtr<U>& b) { return ElementDetail::PointerCompare(a.get(), b.get()); }
    static std::uint32_t Hash(const SmartPtr<U>& a) { return ElementDetail::PointerHash(a.get()); }
};

template <class U>
struct ElementTraits<U*> {
    static bool Equals(U* a, U* b) { return ElementDetail::PointerEquals(a, b); }
    static int Compare(U* a, U* b) { return ElementDetail::PointerCompare(a, b); }
    static std::uint32_t Hash(U* a) { return ElementDetail::PointerHash(a); }
};

} // namespace Base
