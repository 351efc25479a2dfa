#pragma once
// The formatter behind String::Format and CLog::Write (included at the end of
// base/String.h).
//
// Formats follow the wide printf of the Microsoft runtime: "%s" takes UTF-16 text (a
// String or const char16_t*), "%S" narrow UTF-8 text (const char*), "%c" a UTF-16 code
// unit and "%C" a narrow one; integers take the sizes "h", "hh", "l" (32 bits, as
// there), "ll", "I64", "I32" and "I" (64 bits); "%f %e %g %a" take float or double;
// "%p" prints a pointer as 16 upper-case hexadecimal digits. Flags "- + space # 0",
// width and precision (also "*") behave as in printf. "%n" does not exist.
//
// A literal format is checked against the argument types at compile time, like
// std::format_string: a wrong type, a missing or extra argument or an unknown
// conversion is a compile error. A format known only at run time (a String, e.g. a
// string-table text) is checked as it is formatted: a conversion that does not fit its
// argument prints a visible marker such as "[%d: wrong argument]" and consumes nothing
// beyond the arguments given, so a bad run-time format never reads memory it should not.
// Outside text is always passed as an argument, never as the format.
#include "base/String.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Base {

namespace FormatDetail {

enum class Kind : std::uint8_t { Signed, Unsigned, Float, Text16, Text8, Pointer, Null };

struct ArgType {
    Kind kind;
    std::uint8_t size; // bytes, for the integer kinds
};

// One argument, erased to what the formatter needs. Text is borrowed from the caller
// for the duration of the call.
struct Arg {
    ArgType type;
    union {
        std::int64_t i;
        std::uint64_t u;
        double d;
        const char16_t* s16;
        const char* s8;
        const void* p;
    };
};

enum class Size : std::uint8_t { None, Char, Short, Long, LongLong, Int32, Int64, Wide, LongDouble };

// One conversion, "%[flags][width][.precision][size]type".
struct Spec {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int width = 0;
    bool widthArg = false;      // "*"
    int precision = -1;         // -1: none
    bool precisionArg = false;  // ".*"
    Size size = Size::None;
    char16_t type = 0;
    std::size_t length = 0;     // code units from the '%' through the type
};

// Widths and precisions above this are clamped; nothing sensible prints wider.
constexpr int kMaxWidth = 1 << 20;

enum class Problem : std::uint8_t { None, BadConversion, WrongArgument, MissingArgument, ExtraArgument, NullFormat };

constexpr bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

constexpr int ReadNumber(const char16_t* s, std::size_t& i) {
    int n = 0;
    for (; IsDigit(s[i]); ++i)
        n = n >= kMaxWidth ? kMaxWidth : n * 10 + (s[i] - u'0');
    return n > kMaxWidth ? kMaxWidth : n;
}

constexpr Size ReadSize(const char16_t* s, std::size_t& i) {
    switch (s[i]) {
    case u'h':
        if (s[i + 1] == u'h') { i += 2; return Size::Char; }
        ++i; return Size::Short;
    case u'l':
        if (s[i + 1] == u'l') { i += 2; return Size::LongLong; }
        ++i; return Size::Long;
    case u'L': ++i; return Size::LongDouble;
    case u'w': ++i; return Size::Wide;
    case u'I':
        if (s[i + 1] == u'6' && s[i + 2] == u'4') { i += 3; return Size::Int64; }
        if (s[i + 1] == u'3' && s[i + 2] == u'2') { i += 3; return Size::Int32; }
        ++i; return Size::Int64; // "I": pointer-sized
    default: return Size::None;
    }
}

constexpr bool IsIntType(char16_t t) {
    return t == u'd' || t == u'i' || t == u'u' || t == u'o' || t == u'x' || t == u'X';
}
constexpr bool IsFloatType(char16_t t) {
    return t == u'f' || t == u'F' || t == u'e' || t == u'E' || t == u'g' || t == u'G' || t == u'a' || t == u'A';
}

// Whether the size prefix may go with the type.
constexpr bool SizeFits(Size size, char16_t t) {
    if (size == Size::None) return true;
    if (IsIntType(t)) return size != Size::Wide && size != Size::LongDouble;
    if (IsFloatType(t)) return size == Size::Long || size == Size::LongDouble;
    if (t == u's' || t == u'S' || t == u'c' || t == u'C')
        return size == Size::Short || size == Size::Long || size == Size::Wide;
    return false;
}

// Parses the conversion that starts at s[0] == '%'. Returns false when it is not one
// this formatter knows ("%%" parses with type '%').
constexpr bool Parse(const char16_t* s, Spec& spec) {
    std::size_t i = 1;
    for (;; ++i) {
        char16_t c = s[i];
        if (c == u'-') spec.left = true;
        else if (c == u'+') spec.plus = true;
        else if (c == u' ') spec.space = true;
        else if (c == u'#') spec.alt = true;
        else if (c == u'0') spec.zero = true;
        else break;
    }
    if (s[i] == u'*') { spec.widthArg = true; ++i; }
    else spec.width = ReadNumber(s, i);
    if (s[i] == u'.') {
        ++i;
        if (s[i] == u'*') { spec.precisionArg = true; ++i; }
        else spec.precision = ReadNumber(s, i);
    }
    spec.size = ReadSize(s, i);
    spec.type = s[i];
    spec.length = i + 1;
    bool known = IsIntType(spec.type) || IsFloatType(spec.type) || spec.type == u's' || spec.type == u'S' ||
                 spec.type == u'c' || spec.type == u'C' || spec.type == u'p' || spec.type == u'%';
    if (!known || spec.type == 0) {
        spec.length = i; // an unknown type is not consumed; the text after it prints as it stands
        return false;
    }
    if (spec.type == u'%') return spec.size == Size::None && !spec.widthArg && !spec.precisionArg;
    return SizeFits(spec.size, spec.type);
}

// Integer conversions with a 64-bit size take any integer; the others take up to 32 bits.
constexpr bool IsWide64(Size size) { return size == Size::LongLong || size == Size::Int64; }

// Whether "%s"/"%c" of this conversion read UTF-16 (else narrow UTF-8).
constexpr bool ReadsWideText(const Spec& spec) {
    if (spec.size == Size::Short) return false;
    if (spec.size == Size::Long || spec.size == Size::Wide) return true;
    return spec.type == u's' || spec.type == u'c';
}

constexpr bool IsInteger(ArgType a) { return a.kind == Kind::Signed || a.kind == Kind::Unsigned; }

// The one rule, at compile time and at run time, of which argument a conversion takes.
constexpr bool Accepts(const Spec& spec, ArgType a) {
    char16_t t = spec.type;
    if (IsIntType(t)) return IsInteger(a) && a.size <= (IsWide64(spec.size) ? 8 : 4);
    if (IsFloatType(t)) return a.kind == Kind::Float;
    if (t == u'c' || t == u'C') return IsInteger(a) && a.size <= 4;
    if (t == u's' || t == u'S')
        return a.kind == Kind::Null || a.kind == (ReadsWideText(spec) ? Kind::Text16 : Kind::Text8);
    if (t == u'p') return a.kind == Kind::Pointer || a.kind == Kind::Null || IsInteger(a);
    return false;
}

// "*" takes an int.
constexpr bool AcceptsStar(ArgType a) { return IsInteger(a) && a.size <= 4; }

// Walks a format against the argument types; the first problem found, or None.
constexpr Problem Check(const char16_t* format, const ArgType* types, std::size_t count) {
    if (format == nullptr) return Problem::NullFormat;
    std::size_t next = 0;
    for (const char16_t* p = format; *p; ++p) {
        if (*p != u'%') continue;
        Spec spec;
        if (!Parse(p, spec)) return Problem::BadConversion;
        p += spec.length - 1;
        if (spec.type == u'%') continue;
        for (int star = (spec.widthArg ? 1 : 0) + (spec.precisionArg ? 1 : 0); star > 0; --star) {
            if (next == count) return Problem::MissingArgument;
            if (!AcceptsStar(types[next++])) return Problem::WrongArgument;
        }
        if (next == count) return Problem::MissingArgument;
        if (!Accepts(spec, types[next++])) return Problem::WrongArgument;
    }
    return next == count ? Problem::None : Problem::ExtraArgument;
}

template <class T> struct Unsupported : std::false_type {};

template <class C>
constexpr bool IsChar16 = std::is_same_v<std::remove_cv_t<C>, char16_t>;
template <class C>
constexpr bool IsChar8 = std::is_same_v<std::remove_cv_t<C>, char> || std::is_same_v<std::remove_cv_t<C>, char8_t>;

// What an argument of type T is to the formatter. Types it cannot print fail to compile.
template <class T>
constexpr ArgType TypeOf() {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, String>) return {Kind::Text16, 0};
    else if constexpr (std::is_same_v<D, std::nullptr_t>) return {Kind::Null, 0};
    else if constexpr (std::is_pointer_v<D> && IsChar16<std::remove_pointer_t<D>>) return {Kind::Text16, 0};
    else if constexpr (std::is_pointer_v<D> && IsChar8<std::remove_pointer_t<D>>) return {Kind::Text8, 0};
    else if constexpr (std::is_pointer_v<D>) return {Kind::Pointer, 0};
    else if constexpr (std::is_enum_v<D>) return TypeOf<std::underlying_type_t<D>>();
    else if constexpr (std::is_integral_v<D>)
        return {std::is_signed_v<D> ? Kind::Signed : Kind::Unsigned, static_cast<std::uint8_t>(sizeof(D))};
    else if constexpr (std::is_same_v<D, float> || std::is_same_v<D, double>) return {Kind::Float, 0};
    else static_assert(Unsupported<T>::value, "String::Format cannot print an argument of this type");
}

template <class T>
Arg MakeArg(const T& value) {
    using D = std::decay_t<T>;
    Arg a;
    a.type = TypeOf<T>();
    if constexpr (std::is_same_v<D, String>) a.s16 = value.c_str();
    else if constexpr (std::is_same_v<D, std::nullptr_t>) a.p = nullptr;
    else if constexpr (std::is_pointer_v<D> && IsChar16<std::remove_pointer_t<D>>) a.s16 = value;
    else if constexpr (std::is_pointer_v<D> && IsChar8<std::remove_pointer_t<D>>)
        a.s8 = reinterpret_cast<const char*>(static_cast<const std::remove_cv_t<std::remove_pointer_t<D>>*>(value));
    else if constexpr (std::is_pointer_v<D>) a.p = reinterpret_cast<const void*>(value);
    else if constexpr (std::is_enum_v<D>) return MakeArg(static_cast<std::underlying_type_t<D>>(value));
    else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) a.i = value;
    else if constexpr (std::is_integral_v<D>) a.u = value;
    else a.d = value;
    return a;
}

// Compile errors name the problem through the function that a consteval check calls.
void format_string_is_null();
void format_has_an_unknown_conversion();
void format_argument_has_the_wrong_type();
void format_needs_more_arguments();
void format_has_unused_arguments();

consteval void Require(Problem problem) {
    switch (problem) {
    case Problem::None: break;
    case Problem::NullFormat: format_string_is_null(); break;
    case Problem::BadConversion: format_has_an_unknown_conversion(); break;
    case Problem::WrongArgument: format_argument_has_the_wrong_type(); break;
    case Problem::MissingArgument: format_needs_more_arguments(); break;
    case Problem::ExtraArgument: format_has_unused_arguments(); break;
    }
}

// Formats with the run-time checks described at the top. A null format throws
// ArgumentNullException "format cannot be NULL".
String Run(const char16_t* format, const Arg* args, std::size_t count);

} // namespace FormatDetail

// A format together with the types of its arguments. A literal is checked at compile
// time; a String is taken as a run-time format and checked while formatting.
template <class... Args>
class FormatString {
public:
    consteval FormatString(const char16_t* text) : text_(text) {
        constexpr FormatDetail::ArgType types[sizeof...(Args) + 1] = {FormatDetail::TypeOf<Args>()...,
                                                                       {FormatDetail::Kind::Null, 0}};
        FormatDetail::Require(FormatDetail::Check(text, types, sizeof...(Args)));
    }
    FormatString(const String& text) noexcept : text_(text.c_str()) {}

    const char16_t* get() const noexcept { return text_; }

private:
    const char16_t* text_;
};

template <class... Args>
String String::Format(FormatString<std::type_identity_t<Args>...> format, const Args&... args) {
    const FormatDetail::Arg erased[sizeof...(Args) + 1] = {FormatDetail::MakeArg(args)..., {}};
    return FormatDetail::Run(format.get(), erased, sizeof...(Args));
}

} // namespace Base
