/*
 * Implements a UTF-16 string as a pointer to a counted buffer plus a null flag kept outside it, so
 * null and empty text can share storage. Constructors and builders compute a length, get a buffer
 * from Allocate and fill it; copies only raise the count, and Release frees the buffer with its
 * last owner. Queries work on View, which is empty for a null string, so the flag is tested
 * wherever null must differ from empty. Arguments given as pointers end at their first NUL, while
 * View covers the stored length.
 */
#include "base/String.h"

#include "base/Exception.h"

#include <clocale>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <new>
#include <utility>
#include <wctype.h>

namespace Base {

// Shared text: a count, the length, then length + 1 code units ending in NUL.
struct String::Buffer {
    std::atomic<int> refs;
    // Code units without the NUL; 0 marks the shared static buffer, which the counting code skips.
    std::size_t length;
    // The text starts directly after the header, in the same allocation.
    char16_t* data() { return reinterpret_cast<char16_t*>(this + 1); }
};

namespace {

// Requires a non-null, NUL-terminated s; callers test for null first.
std::size_t Length(const char16_t* s) {
    std::size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

// The folding locale is fixed so that results never depend on the user's settings.
locale_t FoldLocale() {
    // Created once on first use and kept for the life of the process; initialisation of a local
    // static is thread-safe.
    static locale_t loc = [] {
        locale_t l = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l ? l : newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    }();
    return loc;
}

bool IsSpace(char16_t c) { return iswspace_l(static_cast<wint_t>(c), FoldLocale()) != 0; }

// Stops at the set's terminating NUL, so a NUL code unit in the text never counts as a member.
bool Contains(const char16_t* set, char16_t c) {
    for (; *set; ++set)
        if (*set == c) return true;
    return false;
}

// The caller guarantees n readable units on both sides. With n = 0 the result is true, which is
// why an empty prefix or suffix matches any non-null string.
bool EqualUnits(const char16_t* a, const char16_t* b, std::size_t n, bool ignoreCase) {
    for (std::size_t i = 0; i < n; ++i) {
        char16_t x = a[i], y = b[i];
        if (ignoreCase) {
            x = String::FoldLower(x);
            y = String::FoldLower(y);
        }
        if (x != y) return false;
    }
    return true;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one well-formed UTF-8 sequence at s[0..n); returns its length, or 0 when
// the bytes there are not well-formed (overlong forms, surrogates and values past
// U+10FFFF included).
std::size_t DecodeUtf8(const unsigned char* s, std::size_t n, char32_t& cp) {
    unsigned char b = s[0];
    std::size_t len;
    // The smallest value that needs this length; anything lower is an overlong form. C0 80 decodes
    // to 0, below 0x80, and is rejected.
    char32_t min;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        len = 2; cp = b & 0x1F; min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3; cp = b & 0x0F; min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4; cp = b & 0x07; min = 0x10000;
    } else {
        return 0;
    }
    // Tested before the loop so that a sequence cut off by the end of the input is never read past
    // n.
    if (len > n) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC starts at 0x2, becomes 0x82, then 0x20AC.
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

} // namespace

char16_t String::FoldLower(char16_t c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    // A surrogate is half of a character and has no case of its own; passing it through keeps
    // pairs intact.
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    wint_t r = towlower_l(static_cast<wint_t>(c), FoldLocale());
    // A mapping that does not fit one code unit is dropped in favour of the original, so folding
    // never changes a string's length.
    return r <= 0xFFFF ? static_cast<char16_t>(r) : c;
}

char16_t String::FoldUpper(char16_t c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    wint_t r = towupper_l(static_cast<wint_t>(c), FoldLocale());
    return r <= 0xFFFF ? static_cast<char16_t>(r) : c;
}

// ---- buffer management ----

// Every empty and null string shares one static buffer. It is never counted or freed
// (AddRef and Release pass over length 0), so empty strings never contend on a count.
String::Buffer* String::Allocate(std::size_t length) {
    if (length == 0) {
        static constinit struct {
            Buffer header{{1}, 0};
            char16_t nul = 0;
        } empty;
        // data() on the static buffer points just past the header, so this layout is what makes an
        // empty string read as terminated text.
        static_assert(offsetof(decltype(empty), nul) == sizeof(Buffer), "the NUL must follow the header");
        return &empty.header;
    }
    // The cap lets get_Length return the size as an int without loss.
    if (length > static_cast<std::size_t>(INT32_MAX)) throw std::bad_alloc();
    void* raw = std::malloc(sizeof(Buffer) + (length + 1) * sizeof(char16_t));
    if (!raw) throw std::bad_alloc();
    // The count starts at 1 for the String that will own the buffer, so a caller stores the
    // pointer without calling AddRef.
    auto* b = new (raw) Buffer{{1}, length};
    b->data()[length] = 0;
    return b;
}

void String::AddRef(Buffer* buffer) noexcept {
    if (buffer->length != 0) buffer->refs.fetch_add(1, std::memory_order_relaxed);
}

void String::Release() noexcept {
    // Leaves buffer_ null, so the caller must set it again before the string is used; only the
    // destructor may leave it so.
    Buffer* b = std::exchange(buffer_, nullptr);
    if (b == nullptr || b->length == 0) return;
    // fetch_sub returns the old count, so 1 means this was the last owner. The acquire-release
    // order makes other threads' use of the buffer finish before it is freed.
    if (b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        b->~Buffer();
        std::free(b);
    }
}

// Takes over the reference that the caller holds; the count is not raised.
String::String(Buffer* buffer) noexcept : buffer_(buffer) {}

String::String() : buffer_(Allocate(0)) {}

String::String(const char16_t* text) : buffer_(nullptr) {
    if (text == nullptr) {
        buffer_ = Allocate(0);
        isNull_ = 1;
        return;
    }
    std::size_t n = Length(text);
    buffer_ = Allocate(n);
    std::memcpy(buffer_->data(), text, n * sizeof(char16_t));
}

String::String(const char* utf8) : buffer_(nullptr) {
    if (utf8 == nullptr) {
        buffer_ = Allocate(0);
        isNull_ = 1;
        return;
    }
    String s = FromUtf8(utf8);
    // Steals the buffer with its reference. The temporary is left with a null buffer_, which
    // Release accepts in its destructor.
    buffer_ = std::exchange(s.buffer_, nullptr);
}

// The copy starts at value itself: callers pass the prefix length as startIndex,
// which takes no part in the result.
String::String(const char16_t* value, int /*startIndex*/, int length) : buffer_(nullptr) {
    if (value == nullptr)
        Throw<ArgumentNullException>(u"value cannot be NULL");
    // The text is measured up to its NUL, so a length that would copy beyond it throws instead of
    // reading past the end.
    if (length < 0 || static_cast<std::size_t>(length) > Length(value))
        Throw<ArgumentOutOfRangeException>(u"either startIndex or value are out of range, or both");
    buffer_ = Allocate(static_cast<std::size_t>(length));
    std::memcpy(buffer_->data(), value, static_cast<std::size_t>(length) * sizeof(char16_t));
}

String::String(const String& other) noexcept : buffer_(other.buffer_), isNull_(other.isNull_) { AddRef(buffer_); }

String::String(String&& other) noexcept : buffer_(other.buffer_), isNull_(other.isNull_) {
    // The source must keep a usable buffer. Allocate(0) returns the static one and cannot throw,
    // as noexcept requires. The source's null flag is left as it was.
    other.buffer_ = Allocate(0);
}

String::~String() { Release(); }

String& String::operator=(const String& other) noexcept {
    AddRef(other.buffer_); // before the release, so that assigning a string to itself is safe
    Release();
    buffer_ = other.buffer_;
    isNull_ = other.isNull_;
    return *this;
}

String& String::operator=(String&& other) noexcept {
    if (this != &other) {
        // The old value moves into other and is released when other is destroyed or assigned, not
        // here.
        std::swap(buffer_, other.buffer_);
        std::swap(isNull_, other.isNull_);
    }
    return *this;
}

String& String::operator=(const char16_t* text) {
    // The copy is complete before the old buffer can be released, so text may point into this very
    // string.
    String copy(text);
    return *this = std::move(copy);
}

String String::FromUtf16(std::u16string_view text) {
    Buffer* b = Allocate(text.size());
    if (!text.empty()) std::memcpy(b->data(), text.data(), text.size() * sizeof(char16_t));
    return String(b);
}

String String::FromUtf8(std::string_view utf8) {
    std::u16string out;
    // An upper bound: no sequence yields more code units than it has bytes; four bytes give two
    // units.
    out.reserve(utf8.size());
    auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    std::size_t n = utf8.size();
    for (std::size_t i = 0; i < n;) {
        char32_t cp;
        std::size_t len = DecodeUtf8(s + i, n - i, cp);
        if (len == 0) {
            // A byte that is not part of well-formed UTF-8 is kept as a lone low
            // surrogate, U+DC00 + byte (U+DC80..U+DCFF), so that ToUtf8 restores it.
            out += static_cast<char16_t>(0xDC00 + s[i]);
            // Only one byte is skipped, so decoding resumes at the next one and a valid character
            // after a broken lead byte is still found.
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // Splits the value into a surrogate pair: U+1F600 leaves 0xF600, whose top bits 0x3D
            // give U+D83D and low ten bits 0x200 give U+DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return FromUtf16(out);
}

std::string String::ToUtf8() const {
    std::string out;
    std::u16string_view v = View();
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        char16_t c = v[i];
        // Pairs are tested before single low surrogates; otherwise the second half of a pair in
        // U+DC80..U+DCFF would be written as a raw byte.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < v.size() && v[i + 1] >= 0xDC00 && v[i + 1] <= 0xDFFF) {
            char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (v[i + 1] - 0xDC00);
            AppendUtf8(out, cp);
            // Skips the low half, which the pair has already used; the loop's own increment skips
            // the high half.
            ++i;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            out += static_cast<char>(c - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

// ---- queries ----

String::operator const char16_t*() const noexcept { return isNull_ ? nullptr : buffer_->data(); }

// Gives 0 for the null string as well, since it holds the shared empty buffer.
int String::get_Length() const noexcept { return static_cast<int>(buffer_->length); }

std::u16string_view String::View() const noexcept { return {buffer_->data(), buffer_->length}; }

char16_t String::get_Chars(int index) const {
    if (index < 0 || index > get_Length())
        Throw<IndexOutOfRangeException>(u"index is out of range");
    return buffer_->data()[index];
}

// ---- comparison ----

int String::Compare(const char16_t* a, const char16_t* b, int ignoreCase) {
    // Also covers two null pointers; after this, null sorts before any text, the empty string
    // included.
    if (a == b) return 0;
    if (a == nullptr) return -1;
    if (b == nullptr) return 1;
    if (ignoreCase) {
        for (;; ++a, ++b) {
            int x = FoldLower(*a), y = FoldLower(*b);
            // Returns the difference of the folded units, so only the sign is meaningful: "a"
            // against "C" gives 97 - 99 = -2. The x == 0 test ends the loop when both texts finish
            // together.
            if (x != y || x == 0) return x - y;
        }
    }
    for (;; ++a, ++b) {
        // Orders by code unit, not code point: U+1F600 starts with U+D83D and so sorts before
        // U+FF5E.
        if (*a != *b) return *a < *b ? -1 : 1;
        if (*a == 0) return 0;
    }
}

int String::CompareTo(const char16_t* other) const { return Compare(*this, other, 1); }

bool String::operator==(const char16_t* other) const noexcept {
    const char16_t* self = *this;
    if (self == nullptr || other == nullptr) return self == other;
    // The whole stored text is compared with other up to its NUL, so a string holding an embedded
    // NUL never equals a plain pointer.
    return View() == std::u16string_view(other);
}

bool String::EqualsIgnoreCase(const char16_t* a, const char16_t* b) {
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    // Compare stops at the first NUL on either side, so text after an embedded NUL takes no part.
    return Compare(a, b, 1) == 0;
}

bool String::StartsWith(const char16_t* value, int ignoreCase) const {
    // The argument is checked before this string's null state, so a null value throws even on a
    // null string; EndsWith tests in the opposite order and returns false there.
    if (value == nullptr)
        Throw<ArgumentNullException>(u"value cannot be NULL");
    if (IsNull()) return false;
    std::size_t n = Length(value);
    return n <= buffer_->length && EqualUnits(buffer_->data(), value, n, ignoreCase != 0);
}

bool String::EndsWith(const char16_t* value, int ignoreCase) const {
    if (IsNull()) return false;
    if (value == nullptr)
        Throw<ArgumentNullException>(u"value cannot be NULL");
    std::size_t n = Length(value);
    // The length test comes first because the subtraction below is unsigned and would wrap for a
    // value longer than the text.
    return n <= buffer_->length &&
           EqualUnits(buffer_->data() + (buffer_->length - n), value, n, ignoreCase != 0);
}

// ---- searching ----

int String::IndexOf(char16_t c, int startIndex) const {
    // A start equal to the length is allowed and finds nothing. The range is checked even for a
    // null string, where only 0 passes.
    if (startIndex < 0 || startIndex > get_Length())
        Throw<ArgumentOutOfRangeException>(u"startIndex is out of range");
    if (IsNull()) return -1;
    auto pos = View().find(c, static_cast<std::size_t>(startIndex));
    return pos == std::u16string_view::npos ? -1 : static_cast<int>(pos);
}

int String::IndexOf(const char16_t* value) const {
    if (value == nullptr)
        Throw<ArgumentNullException>(u"value cannot be NULL");
    if (IsNull()) return -1;
    // An empty value is found at index 0 of any non-null string, whereas LastIndexOf gives -1 for
    // it.
    auto pos = View().find(std::u16string_view(value));
    return pos == std::u16string_view::npos ? -1 : static_cast<int>(pos);
}

int String::IndexOfAny(const char16_t* anyOf) const {
    if (anyOf == nullptr)
        Throw<ArgumentNullException>(u"anyOf cannot be NULL");
    if (IsNullOrEmpty() || *anyOf == 0) return -1;
    auto pos = View().find_first_of(std::u16string_view(anyOf));
    return pos == std::u16string_view::npos ? -1 : static_cast<int>(pos);
}

int String::LastIndexOf(char16_t c) const {
    // Needs no null test: the view of a null string is empty, and the search then gives -1.
    auto pos = View().rfind(c);
    return pos == std::u16string_view::npos ? -1 : static_cast<int>(pos);
}

int String::LastIndexOf(const char16_t* value) const {
    if (value == nullptr)
        Throw<ArgumentNullException>(u"Argument value is NULL");
    if (*value == 0 || IsNullOrEmpty()) return -1;
    auto pos = View().rfind(std::u16string_view(value));
    return pos == std::u16string_view::npos ? -1 : static_cast<int>(pos);
}

// ---- building ----

String String::ConcatParts(const char16_t* const* parts, int count) {
    std::u16string out;
    for (int i = 0; i < count; ++i)
        if (parts[i]) out += parts[i];
    // The parts are gathered in a local string first, so they may point into existing strings.
    // With every part null the result is empty, not null.
    return FromUtf16(out);
}

String String::Concat(const char16_t* a, const char16_t* b) {
    const char16_t* parts[] = {a, b};
    return ConcatParts(parts, 2);
}

// The full length is more than remains after startIndex; the other overload cuts it at the end of
// the text.
String String::Substring(int startIndex) const { return Substring(startIndex, get_Length()); }

String String::Substring(int startIndex, int length) const {
    std::size_t len = buffer_->length;
    // Negative arguments count as 0, and a negative start does not shorten the count:
    // Substring(-2, 3) of "abcdef" gives "abc".
    std::size_t start = startIndex < 0 ? 0 : static_cast<std::size_t>(startIndex);
    std::size_t count = length < 0 ? 0 : static_cast<std::size_t>(length);
    if (start >= len) return String();
    return FromUtf16(View().substr(start, count));
}

String String::Replace(const char16_t* oldValue, const char16_t* newValue) const {
    if (oldValue == nullptr)
        Throw<ArgumentNullException>(u"oldValue cannot be NULL");
    if (IsNullOrEmpty()) return String();
    std::u16string_view from(oldValue), self = View();
    // An empty search text would match at every position without advancing pos, so the loop would
    // never end.
    if (from.empty()) return FromUtf16(self);
    std::u16string_view to = newValue ? std::u16string_view(newValue) : std::u16string_view();
    std::u16string out;
    std::size_t pos = 0;
    // Matches are taken from left to right without overlap, and inserted text is not searched
    // again: replacing "aa" with "b" in "aaa" gives "ba".
    for (std::size_t hit; (hit = self.find(from, pos)) != std::u16string_view::npos; pos = hit + from.size()) {
        out.append(self.substr(pos, hit - pos));
        out.append(to);
    }
    // Appends what follows the last match, or the whole text when there was none.
    out.append(self.substr(pos));
    return FromUtf16(out);
}

String String::ToLower() const {
    std::u16string out(View());
    // Folds unit by unit in a private copy; the shared buffer is not touched.
    for (auto& c : out) c = FoldLower(c);
    return FromUtf16(out);
}

String String::ToUpper() const {
    std::u16string out(View());
    for (auto& c : out) c = FoldUpper(c);
    return FromUtf16(out);
}

String String::Trim() const {
    std::u16string_view v = View();
    std::size_t b = 0, e = v.size();
    while (b < e && IsSpace(v[b])) ++b;
    while (e > b && IsSpace(v[e - 1])) --e;
    // For text made only of spaces b reaches e, and the empty range gives the empty string.
    return FromUtf16(v.substr(b, e - b));
}

String String::TrimEnd(const char16_t* trimChars) const {
    if (trimChars == nullptr)
        Throw<ArgumentNullException>(u"trimChars cannot be NULL");
    std::u16string_view v = View();
    std::size_t e = v.size();
    while (e > 0 && Contains(trimChars, v[e - 1])) --e;
    // Copies the kept part into a new buffer even when nothing was trimmed; a null string comes
    // out empty.
    return FromUtf16(v.substr(0, e));
}

String String::TrimStart(const char16_t* trimChars) const {
    if (trimChars == nullptr)
        Throw<ArgumentNullException>(u"trimChars cannot be NULL");
    std::u16string_view v = View();
    std::size_t b = 0;
    while (b < v.size() && Contains(trimChars, v[b])) ++b;
    return FromUtf16(v.substr(b));
}

// Both operands reach Concat as pointers, so a null operand adds nothing and the sum of two null
// strings is empty, not null.
String operator+(const String& a, const String& b) { return String::Concat(a, b); }
String operator+(const char16_t* a, const String& b) { return String::Concat(a, b); }

} // namespace Base
