/*
 * Expands a format and an array of type-erased arguments into a String in one left-to-right pass.
 * Run copies literal text and hands each '%' to one Formatter, which parses the conversion, takes
 * its arguments in order and appends the result to the shared output. The Formatter's argument
 * position carries over from one conversion to the next, so conversions must be handled in text
 * order. An argument is checked against its conversion before its value is read, and a mismatch
 * becomes a bracketed marker in the output, not an exception.
 */
#include "base/Format.h"

#include "base/Exception.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

namespace Base::FormatDetail {
namespace {

using Text = std::u16string;

// A zero or negative count adds nothing, so callers may pass width minus length unchecked; cast to
// size_t, a negative count would become huge.
void Fill(Text& out, int count, char16_t c) {
    if (count > 0) out.append(static_cast<std::size_t>(count), c);
}

// Writes body padded with spaces to the conversion's width, on the left or the right.
void Padded(Text& out, const Spec& spec, std::u16string_view body) {
    // Width is a minimum: a body longer than it gives a negative pad and is written whole.
    int pad = spec.width - static_cast<int>(body.size());
    if (!spec.left) Fill(out, pad, u' ');
    out.append(body);
    if (spec.left) Fill(out, pad, u' ');
}

void Marker(Text& out, std::u16string_view conversion, std::u16string_view what) {
    out += u'[';
    out.append(conversion);
    out += u": ";
    out.append(what);
    out += u']';
}

// No size, "l" and "I32" all fall to the default of 32 bits, whatever the platform's own long is.
int BitsOf(Size size) {
    switch (size) {
    case Size::Char: return 8;
    case Size::Short: return 16;
    case Size::LongLong:
    case Size::Int64: return 64;
    default: return 32;
    }
}

// The argument as the conversion's own width sees it, as printf converts it: the value
// is cut to that many bits and read as signed or unsigned.
std::uint64_t IntegerBits(const Arg& a, int bits, bool asSigned) {
    std::uint64_t raw = a.type.kind == Kind::Signed ? static_cast<std::uint64_t>(a.i) : a.u;
    // Returns early because shifting a 64-bit one by 64 is undefined.
    if (bits == 64) return raw;
    std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
    raw &= mask;
    // Copies the sign bit upwards: 200 under "%hhd" is 0xC8, bit 7 is set, and the result reads as
    // -56.
    if (asSigned && (raw >> (bits - 1)) & 1) raw |= ~mask;
    return raw;
}

// Zero yields an empty text; the callers add the zeros they need.
Text Digits(std::uint64_t value, unsigned base, bool upper) {
    const char16_t* set = upper ? u"0123456789ABCDEF" : u"0123456789abcdef";
    Text digits;
    for (; value != 0; value /= base) digits.insert(digits.begin(), set[value % base]);
    return digits;
}

void Integer(Text& out, const Spec& spec, const Arg& a) {
    const char16_t t = spec.type;
    const bool isSigned = t == u'd' || t == u'i';
    std::uint64_t bits = IntegerBits(a, BitsOf(spec.size), isSigned);
    const bool negative = isSigned && static_cast<std::int64_t>(bits) < 0;
    // Negating in unsigned arithmetic keeps the most negative 64-bit value right, where a signed
    // negation would overflow.
    const std::uint64_t magnitude = negative ? 0 - bits : bits;

    unsigned base = (t == u'o') ? 8 : (t == u'x' || t == u'X') ? 16 : 10;
    Text digits = Digits(magnitude, base, t == u'X');
    // Without a precision zero prints as "0"; with an explicit precision of 0 it prints no digits.
    int minDigits = spec.precision < 0 ? 1 : spec.precision;
    if (static_cast<int>(digits.size()) < minDigits)
        digits.insert(0, static_cast<std::size_t>(minDigits) - digits.size(), u'0');
    // Adds the octal zero only if precision has not already put one in front: 8 under "%#o" gives
    // "010".
    if (t == u'o' && spec.alt && (digits.empty() || digits[0] != u'0')) digits.insert(0, 1, u'0');

    Text prefix;
    if (negative) prefix = u"-";
    else if (isSigned && spec.plus) prefix = u"+";
    else if (isSigned && spec.space) prefix = u" ";
    if (spec.alt && magnitude != 0 && base == 16) prefix += t == u'X' ? u"0X" : u"0x";

    // Zeros go between prefix and digits, so -42 under "%06d" becomes "-00042". The '-' flag or a
    // precision turns this off, and Padded then fills with spaces.
    if (spec.zero && !spec.left && spec.precision < 0)
        digits.insert(0, static_cast<std::size_t>(
                             std::max(0, spec.width - static_cast<int>(prefix.size() + digits.size()))),
                      u'0');
    Padded(out, spec, prefix + digits);
}

// Floating point goes through the C library with the same flags, width and precision;
// the result is plain ASCII.
void Floating(Text& out, const Spec& spec, double value) {
    // Values given by "*" are already in spec, and the size prefix is dropped because the argument
    // is passed as a double.
    std::string f = "%";
    if (spec.left) f += '-';
    if (spec.plus) f += '+';
    if (spec.space) f += ' ';
    if (spec.alt) f += '#';
    if (spec.zero) f += '0';
    if (spec.width > 0) f += std::to_string(spec.width);
    if (spec.precision >= 0) f += '.' + std::to_string(spec.precision);
    f += static_cast<char>(spec.type);
    // The first call only measures; the buffer needs one more char for the NUL that the second
    // call writes, and resize drops it again.
    int n = std::snprintf(nullptr, 0, f.c_str(), value);
    if (n <= 0) return;
    std::string s(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(s.data(), s.size(), f.c_str(), value);
    s.resize(static_cast<std::size_t>(n));
    out.append(s.begin(), s.end());
}

// Reads at most limit code units, so that a precision bounds the read of a buffer
// without a terminating NUL. A cut never leaves half of a surrogate pair.
std::u16string_view Wide(const char16_t* s, int limit) {
    std::size_t n = 0;
    if (limit < 0) {
        while (s[n] != 0) ++n;
        return {s, n};
    }
    while (n < static_cast<std::size_t>(limit) && s[n] != 0) ++n;
    // Looks at the last unit kept, not the one after it, which may lie outside the buffer.
    if (n == static_cast<std::size_t>(limit) && n > 0 && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) --n;
    return {s, n};
}

void TextArg(Text& out, const Spec& spec, const Arg& a) {
    // Precision cuts the placeholder too: a null under "%.3s" prints "(nu".
    if (a.type.kind == Kind::Null || (a.type.kind == Kind::Text16 ? a.s16 == nullptr : a.s8 == nullptr)) {
        Padded(out, spec, Wide(u"(null)", spec.precision));
        return;
    }
    if (a.type.kind == Kind::Text16) {
        Padded(out, spec, Wide(a.s16, spec.precision));
        return;
    }
    // For narrow text precision counts bytes, while the width applied later counts UTF-16 units.
    std::size_t n = 0;
    while ((spec.precision < 0 || n < static_cast<std::size_t>(spec.precision)) && a.s8[n] != 0) ++n;
    String wide = String::FromUtf8(std::string_view(a.s8, n));
    Padded(out, spec, wide.View());
}

void Char(Text& out, const Spec& spec, const Arg& a) {
    std::uint64_t v = a.type.kind == Kind::Signed ? static_cast<std::uint64_t>(a.i) : a.u;
    if (ReadsWideText(spec)) {
        char16_t c = static_cast<char16_t>(v & 0xFFFF);
        // The explicit length of 1 keeps a zero unit as a character instead of an end of text.
        Padded(out, spec, std::u16string_view(&c, 1));
        return;
    }
    char byte = static_cast<char>(v & 0xFF);
    String wide = String::FromUtf8(std::string_view(&byte, 1));
    Padded(out, spec, wide.View());
}

// Sixteen upper-case hexadecimal digits, as the pointer conversion of the Microsoft
// runtime prints on 64-bit builds.
void Pointer(Text& out, const Spec& spec, const Arg& a) {
    std::uint64_t v = a.type.kind == Kind::Pointer ? reinterpret_cast<std::uintptr_t>(a.p)
                      : a.type.kind == Kind::Null ? 0
                      : a.type.kind == Kind::Signed ? static_cast<std::uint64_t>(a.i)
                                                    : a.u;
    Text digits = Digits(v, 16, true);
    // A 64-bit value has at most 16 hexadecimal digits, so the subtraction cannot wrap; null
    // prints as sixteen zeros.
    digits.insert(0, 16 - digits.size(), u'0');
    Padded(out, spec, digits);
}

// Needs an argument that Accepts has passed, since each branch reads the union member that belongs
// to its type.
void Convert(Text& out, const Spec& spec, const Arg& a) {
    char16_t t = spec.type;
    if (IsIntType(t)) Integer(out, spec, a);
    else if (IsFloatType(t)) Floating(out, spec, a.d);
    else if (t == u's' || t == u'S') TextArg(out, spec, a);
    else if (t == u'c' || t == u'C') Char(out, spec, a);
    else Pointer(out, spec, a);
}

// Clamps before narrowing to int, so the caller can negate the result without overflow.
int StarValue(const Arg& a) {
    std::int64_t v = a.type.kind == Kind::Signed ? a.i : static_cast<std::int64_t>(a.u);
    return static_cast<int>(std::max<std::int64_t>(-kMaxWidth, std::min<std::int64_t>(kMaxWidth, v)));
}

class Formatter {
public:
    Formatter(const Arg* args, std::size_t count) : args_(args), count_(count) {}

    // Formats one conversion starting at p ('%'); returns the code units it took.
    std::size_t Conversion(Text& out, const char16_t* p) {
        Spec spec;
        bool known = Parse(p, spec);
        std::size_t length = spec.length;
        if (!known) {
            if (p[length] != 0) ++length; // the unknown type is shown inside the marker
            Marker(out, {p, length}, u"unknown conversion");
            return length;
        }
        std::u16string_view text(p, length);
        if (spec.type == u'%') {
            out += u'%';
            return length;
        }
        // Arguments are taken as width, precision, value, the same order Check uses at compile
        // time.
        if (spec.widthArg) {
            const Arg* w = Next();
            if (w == nullptr || !AcceptsStar(w->type)) return Bad(out, text, w);
            int width = StarValue(*w);
            // A negative width means left alignment: -8 acts as the '-' flag with width 8.
            if (width < 0) spec.left = true;
            spec.width = width < 0 ? -width : width;
        }
        if (spec.precisionArg) {
            const Arg* pr = Next();
            if (pr == nullptr || !AcceptsStar(pr->type)) return Bad(out, text, pr);
            int precision = StarValue(*pr);
            spec.precision = precision < 0 ? -1 : precision;
        }
        const Arg* a = Next();
        if (a == nullptr || !Accepts(spec, a->type)) return Bad(out, text, a);
        Convert(out, spec, *a);
        return length;
    }

private:
    const Arg* Next() { return next_ < count_ ? &args_[next_++] : nullptr; }

    // Returns the full conversion length so that Run resumes after it. The rejected argument stays
    // consumed; if it was a "*" value, the conversion's own value is left for the next conversion.
    static std::size_t Bad(Text& out, std::u16string_view text, const Arg* a) {
        Marker(out, text, a == nullptr ? u"missing argument" : u"wrong argument");
        return text.size();
    }

    const Arg* args_;
    std::size_t count_;
    std::size_t next_ = 0;
};

} // namespace

String Run(const char16_t* format, const Arg* args, std::size_t count) {
    if (format == nullptr)
        Throw<ArgumentNullException>(u"format cannot be NULL");
    Formatter formatter(args, count);
    Text out;
    for (const char16_t* p = format; *p;) {
        if (*p != u'%') {
            const char16_t* q = p;
            while (*q && *q != u'%') ++q;
            out.append(p, q);
            p = q;
            continue;
        }
        // Conversion takes at least the '%', so the loop always advances; a lone '%' at the end
        // prints a marker and stops at the terminator.
        p += formatter.Conversion(out, p);
    }
    return String::FromUtf16(out);
}

} // namespace Base::FormatDetail
