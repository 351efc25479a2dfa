#pragma once
#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace Base {

template <class T> class List;
template <class T> class SmartPtr;
template <class... Args> class FormatString;

// UTF-16 text with a null state distinct from the empty string. A value type over a
// shared copy-on-write buffer: copies cost one atomic increment, the first change of a
// shared buffer copies it. Lengths and indexes count 16-bit code units.
//
// Operations that take "another string" take const char16_t*; a null String passes as
// a null pointer through the conversion operator.
class String {
public:
    String();                          // empty, not null
    String(const char16_t* text);      // null pointer gives the null string
    String(const char* utf8);          // UTF-8 (bad bytes kept as U+DC80 + byte); null gives null
    String(const char16_t* value, int startIndex, int length);
    String(const String& other) noexcept;
    String(String&& other) noexcept;
    virtual ~String();

    String& operator=(const String& other) noexcept;
    String& operator=(String&& other) noexcept;
    String& operator=(const char16_t* text);

    static String Null() { return String(static_cast<const char16_t*>(nullptr)); }
    static String FromUtf16(std::u16string_view text);
    // Lossless for any bytes: each byte that is not part of valid UTF-8 becomes U+DC80 + byte.
    static String FromUtf8(std::string_view utf8);
    // Inverse of FromUtf8: U+DC80..U+DCFF go back to their bytes; other lone surrogates become U+FFFD.
    std::string ToUtf8() const;

    // Queries
    operator const char16_t*() const noexcept;   // null pointer for the null string
    const char16_t* c_str() const noexcept { return *this; }
    int get_Length() const noexcept;
    bool IsNull() const noexcept { return isNull_ != 0; }
    bool IsNullOrEmpty() const noexcept { return IsNull() || get_Length() == 0; }
    static bool IsNullOrEmpty(const char16_t* s) noexcept { return s == nullptr || *s == 0; }
    // The code unit at index; index == length gives the terminating NUL.
    char16_t get_Chars(int index) const;
    std::u16string_view View() const noexcept;

    // Comparison
    static int Compare(const char16_t* a, const char16_t* b, int ignoreCase);
    int CompareTo(const char16_t* other) const;          // always ignoring case
    bool operator==(const char16_t* other) const noexcept;
    bool operator!=(const char16_t* other) const noexcept { return !(*this == other); }
    // Two strings compare whole, so text read with an embedded NUL still equals itself.
    bool operator==(const String& other) const noexcept {
        return IsNull() == other.IsNull() && View() == other.View();
    }
    bool operator!=(const String& other) const noexcept { return !(*this == other); }
    static bool EqualsIgnoreCase(const char16_t* a, const char16_t* b);
    bool StartsWith(const char16_t* value, int ignoreCase) const;
    bool EndsWith(const char16_t* value, int ignoreCase) const;

    // Searching: a code-unit index, or -1
    int IndexOf(char16_t c) const { return IndexOf(c, 0); }
    int IndexOf(char16_t c, int startIndex) const;
    int IndexOf(const char16_t* value) const;
    int IndexOfAny(const char16_t* anyOf) const;
    int LastIndexOf(char16_t c) const;
    int LastIndexOf(const char16_t* value) const;

    // Building new strings; a null or empty source gives the empty string.
    // A new non-null string of the first count parts in order; null parts are skipped.
    // Each part is a String or const char16_t*; a count beyond the parts given is cut.
    template <class... Parts>
        requires(std::is_convertible_v<const Parts&, const char16_t*> && ...)
    static String Concat(int count, const Parts&... parts) {
        const char16_t* list[] = {static_cast<const char16_t*>(parts)..., nullptr};
        int given = static_cast<int>(sizeof...(Parts));
        return ConcatParts(list, count < 0 ? 0 : count > given ? given : count);
    }
    static String Concat(const char16_t* a, const char16_t* b);
    String Substring(int startIndex) const;
    String Substring(int startIndex, int length) const;
    String Replace(const char16_t* oldValue, const char16_t* newValue) const;
    String ToLower() const;
    String ToUpper() const;
    String Trim() const;
    String TrimEnd(const char16_t* trimChars) const;
    String TrimStart(const char16_t* trimChars) const;
    SmartPtr<List<String>> Split(const char16_t* separators) const;

    // MS-style printf into a new string: String::Format(u"%s has %d files", name, n).
    // A literal format is type-checked at compile time; see base/Format.h.
    template <class... Args>
    static String Format(FormatString<std::type_identity_t<Args>...> format, const Args&... args);

    // Case folding per code unit on a fixed C.UTF-8 locale.
    static char16_t FoldLower(char16_t c);
    static char16_t FoldUpper(char16_t c);

private:
    struct Buffer;
    explicit String(Buffer* buffer) noexcept;
    static Buffer* Allocate(std::size_t length);
    static void AddRef(Buffer* buffer) noexcept;
    void Release() noexcept;
    static String ConcatParts(const char16_t* const* parts, int count);

    Buffer* buffer_;
    int isNull_ = 0;
};

String operator+(const String& a, const String& b);
String operator+(const char16_t* a, const String& b);

} // namespace Base

#include "base/Format.h"
