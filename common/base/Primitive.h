#pragma once
// The byte form of every value that travels between the two PCs: each value is written
// as the bytes it occupies in memory (little-endian, no tag, no padding between values)
// and read back in the same order. Strings are the one counted form:
//   a 32-bit little-endian byte count N, then N bytes of UTF-16LE text with its NUL;
//   N = 0 is the null string, N = 2 the empty one.
#include "base/Exception.h"
#include "base/Stream.h"
#include "base/String.h"

#include <bit>
#include <type_traits>

namespace Base {

static_assert(std::endian::native == std::endian::little, "the wire form is the memory form of a little-endian build");

// Whether T's width depends on the build: `long` and `unsigned long` (and so size_t,
// ptrdiff_t and std::int64_t, which are these here) are 8 bytes here and 4 on the
// peer's side of the wire, and wchar_t is 4 bytes here and 2 there. An enumeration
// takes its underlying type's width.
template <class T>
inline constexpr bool HasBuildWidth = std::is_same_v<T, long> || std::is_same_v<T, unsigned long> ||
                                      std::is_same_v<T, wchar_t>;
template <class T>
    requires std::is_enum_v<T>
inline constexpr bool HasBuildWidth<T> = HasBuildWidth<std::underlying_type_t<T>>;

// Plain fixed-width values only: a pointer means nothing to the peer, a bool or a type
// with padding has bytes the peer could make invalid, and a type of the build's width
// would not read back on the other side.
template <class T>
inline constexpr bool IsWirePrimitive = std::is_trivially_copyable_v<T> && !std::is_pointer_v<T> &&
                                        !std::is_same_v<T, bool> && std::has_unique_object_representations_v<T> &&
                                        !HasBuildWidth<std::remove_cv_t<T>>;

// What WritePrimitive and ReadPrimitive take: a wire primitive or a String. Anything
// else does not compile.
template <class T>
concept WireValue = IsWirePrimitive<T> || std::is_same_v<T, String>;

// A null stream throws ArgumentNullException "Argument s is NULL".
template <WireValue T>
void WritePrimitive(Stream* s, T value) {
    if (s == nullptr)
        Throw<ArgumentNullException>(u"Argument s is NULL");
    s->Write(reinterpret_cast<const unsigned char*>(&value), sizeof(T));
}

// A null stream throws ArgumentNullException "Argument s is NULL"; fewer bytes than the
// value needs throw IOException "ReadPrimitive failed" (the bytes that were there are
// consumed, and value may hold part of them).
template <WireValue T>
void ReadPrimitive(Stream* s, T& value) {
    if (s == nullptr)
        Throw<ArgumentNullException>(u"Argument s is NULL");
    if (s->Read(reinterpret_cast<unsigned char*>(&value), sizeof(T)) != static_cast<int>(sizeof(T)))
        Throw<IOException>(u"ReadPrimitive failed");
}

template <>
void WritePrimitive<String>(Stream* s, String value);

// The text ends at its first NUL. A count that is odd, 2^31 or more, or larger than the
// bytes left in the stream throws IOException "ReadPrimitive failed" before anything is
// allocated or read past the count; so does a short read.
template <>
void ReadPrimitive<String>(Stream* s, String& value);

} // namespace Base
