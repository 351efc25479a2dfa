/*
 * Pins down the UTF-16 string and its builder, above all for null, empty, out-of-range and
 * malformed input. A null string is a state of its own beside the empty text, so many checks come
 * in pairs that differ only in this. Simple results stand in tables, and failures are turned into
 * their message text so that they can be compared like any other value. Two tests go further: one
 * shares a string among eight threads, the other compares UTF-8 decoding with Python's.
 */
#include "base/Exception.h"
#include "base/String.h"
#include "base/StringBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using Base::String;

namespace {

// A typed null pointer is needed because a bare nullptr would fit both the char and the char16_t
// constructor.
const char16_t* const kNull = nullptr;

// The marker keeps a null result from passing where a table expects the empty text.
std::string U8(const String& s) { return s.IsNull() ? "<null>" : s.ToUtf8(); }

// Runs f, which must throw E; returns the message.
template <class E, class F>
std::string ThrownMessage(F f) {
    // The handler for E has to come first, since the one for Base::Exception would also take the
    // derived types. Both delete the exception, because it is thrown as a pointer and the catcher
    // owns it. The two marker texts make a wrong type and a missing throw fail the comparison.
    try {
        f();
    } catch (E* e) {
        std::string m = e->ToString().ToUtf8();
        delete e;
        return m;
    } catch (Base::Exception* e) {
        delete e;
        return "<other exception>";
    }
    return "<no exception>";
}

} // namespace

TEST(String, NullAndEmptyAreDistinct) {
    String empty, null(kNull), narrowNull(static_cast<const char*>(nullptr)), fromEmpty(u"");
    EXPECT_FALSE(empty.IsNull());
    EXPECT_TRUE(null.IsNull());
    EXPECT_TRUE(narrowNull.IsNull());
    EXPECT_FALSE(fromEmpty.IsNull());
    EXPECT_EQ(empty.get_Length(), 0);
    // The length is 0 for null as well, so only IsNull can tell the two apart.
    EXPECT_EQ(null.get_Length(), 0);
    EXPECT_TRUE(empty.IsNullOrEmpty() && null.IsNullOrEmpty());

    // Conversion: null pointer versus pointer to an empty text.
    EXPECT_EQ(static_cast<const char16_t*>(null), nullptr);
    // ASSERT stops the test here, because the next check reads through this pointer.
    ASSERT_NE(static_cast<const char16_t*>(empty), nullptr);
    EXPECT_EQ(*static_cast<const char16_t*>(empty), 0);

    // Comparison.
    EXPECT_FALSE(null == u"");
    // Comparing with a null pointer asks whether the string is null; an empty string does not
    // match.
    EXPECT_TRUE(null == kNull);
    EXPECT_FALSE(empty == kNull);
    EXPECT_TRUE(empty == u"");
    EXPECT_TRUE(null != empty);
    EXPECT_TRUE(String::Null() == null);

    // Copies and assignment carry the flag.
    String copy = null;
    EXPECT_TRUE(copy.IsNull());
    copy = u"x";
    EXPECT_FALSE(copy.IsNull());
    // Assigning a null pointer makes an existing string null again, just as assigning text took
    // that state away.
    copy = kNull;
    EXPECT_TRUE(copy.IsNull());
    copy = empty;
    EXPECT_FALSE(copy.IsNull());

    // Building from a null string gives the empty string.
    for (const String& built : {null.ToUpper(), null.ToLower(), null.Trim(), null.Substring(0), null.Replace(u"a", u"b"),
                                null.TrimEnd(u" "), String::Concat(kNull, kNull), String::Concat(2, null, null)})
        EXPECT_FALSE(built.IsNull());
}

TEST(String, CompareOrdinalAndIgnoringCase) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int ignoreCase;
        int expected; // sign only when ignoring case
    };
    // Null sorts before the empty text and equals only null. Without ignoring case, code units are
    // compared as unsigned numbers: 'a' (0x61) is above 'A' (0x41), so "abc" is greater than "ABD"
    // before the last letter counts, and 0xFFFF is above 'a', where a signed comparison would call
    // it -1.
    const Case cases[] = {
        {kNull, u"", 0, -1},     {u"", kNull, 0, 1},       {kNull, kNull, 0, 0},     {kNull, kNull, 1, 0},
        {u"abc", u"ABD", 0, 1},  {u"a", u"ab", 0, -1},     {u"ab", u"a", 0, 1},      {u"abc", u"abc", 0, 0},
        {u"abc", u"ABC", 1, 0},  {u"a", u"B", 1, -1},      {u"B", u"a", 0, -1},      {u"\u00c9t\u00e9", u"\u00e9T\u00c9", 1, 0},
        {u"\uffff", u"a", 0, 1}, {u"a", u"ab", 1, -1},     {kNull, u"x", 1, -1},
    };
    for (const auto& c : cases) {
        int r = String::Compare(c.a, c.b, c.ignoreCase);
        // When ignoring case only the sign is promised, so any positive number becomes 1 - 0 = 1
        // and any negative one 0 - 1 = -1.
        if (c.ignoreCase) r = (r > 0) - (r < 0);
        EXPECT_EQ(r, c.expected) << U8(c.a) << " vs " << U8(c.b) << " ignoreCase " << c.ignoreCase;
    }
    EXPECT_EQ(String(u"HELLO").CompareTo(u"hello"), 0);
    EXPECT_LT(String::Null().CompareTo(u""), 0);
    EXPECT_TRUE(String::EqualsIgnoreCase(u"Docs", u"dOCS"));
    EXPECT_TRUE(String::EqualsIgnoreCase(kNull, kNull));
    EXPECT_FALSE(String::EqualsIgnoreCase(kNull, u""));
    EXPECT_FALSE(String::EqualsIgnoreCase(u"a", u"b"));
}

TEST(String, CharsAndSearchesAtTheLength) {
    String s(u"abc");
    EXPECT_EQ(s.get_Chars(0), u'a');
    EXPECT_EQ(s.get_Chars(3), 0); // the terminating NUL
    // An index equal to the length is still allowed, so for three letters 4 is the first one
    // refused.
    EXPECT_EQ(ThrownMessage<Base::IndexOutOfRangeException>([&] { s.get_Chars(4); }), "index is out of range");
    EXPECT_EQ(ThrownMessage<Base::IndexOutOfRangeException>([&] { s.get_Chars(-1); }), "index is out of range");
    EXPECT_EQ(String::Null().get_Chars(0), 0);

    // A search may start at the length and finds nothing there; one step further it throws.
    EXPECT_EQ(s.IndexOf(u'x', 3), -1);
    EXPECT_EQ(s.IndexOf(u'c', 2), 2);
    EXPECT_EQ(s.IndexOf(u'a', 1), -1);
    EXPECT_EQ(s.IndexOf(u'c'), 2);
    EXPECT_EQ(ThrownMessage<Base::ArgumentOutOfRangeException>([&] { s.IndexOf(u'x', 4); }),
              "startIndex is out of range");
    EXPECT_EQ(ThrownMessage<Base::ArgumentOutOfRangeException>([&] { s.IndexOf(u'x', -1); }),
              "startIndex is out of range");
    EXPECT_EQ(String::Null().IndexOf(u'a', 0), -1);

    EXPECT_EQ(s.IndexOf(u""), 0);
    EXPECT_EQ(String(u"abcabc").IndexOf(u"ca"), 2);
    // The empty text is found at 0 in a real string, but a null string reports -1 for it.
    EXPECT_EQ(String::Null().IndexOf(u""), -1);
    EXPECT_EQ(ThrownMessage<Base::ArgumentNullException>([&] { s.IndexOf(kNull); }), "value cannot be NULL");

    EXPECT_EQ(String(u"abcabc").LastIndexOf(u"bc"), 4);
    EXPECT_EQ(String(u"").LastIndexOf(u"bc"), -1);
    EXPECT_EQ(s.LastIndexOf(u""), -1); // while IndexOf("") is 0
    // Matches may overlap: the last "aa" in "aaa" starts at 1 and shares its first letter with the
    // match at 0.
    EXPECT_EQ(String(u"aaa").LastIndexOf(u"aa"), 1);
    EXPECT_EQ(ThrownMessage<Base::ArgumentNullException>([&] { s.LastIndexOf(kNull); }), "Argument value is NULL");
    EXPECT_EQ(String(u"a/b/c").LastIndexOf(u'/'), 3);
    EXPECT_EQ(String::Null().LastIndexOf(u'/'), -1);

    // The argument is a set of characters, not a text to find; the dot at 4 is the first member
    // met.
    EXPECT_EQ(String(u"name.txt").IndexOfAny(u"./"), 4);
    EXPECT_EQ(s.IndexOfAny(u""), -1);
    EXPECT_EQ(String::Null().IndexOfAny(u"a"), -1);
    EXPECT_EQ(ThrownMessage<Base::ArgumentNullException>([&] { s.IndexOfAny(kNull); }), "anyOf cannot be NULL");
}

TEST(String, StartsAndEndsWith) {
    String s(u"Report.DOC");
    EXPECT_TRUE(s.StartsWith(u"Rep", 0));
    EXPECT_FALSE(s.StartsWith(u"rep", 0));
    EXPECT_TRUE(s.StartsWith(u"rep", 1));
    EXPECT_TRUE(s.StartsWith(u"", 0));
    // A prefix longer than the string gives false and must not lead to reading past the end.
    EXPECT_FALSE(s.StartsWith(u"Report.DOCX", 0));
    EXPECT_TRUE(s.EndsWith(u".doc", 1));
    EXPECT_FALSE(s.EndsWith(u".doc", 0));
    EXPECT_FALSE(String::Null().StartsWith(u"", 0));
    // The asymmetry callers rely on: EndsWith looks at the null string first.
    EXPECT_FALSE(String::Null().EndsWith(kNull, 0));
    // StartsWith checks its argument before it looks at the string, so the same pair of nulls
    // throws here.
    EXPECT_EQ(ThrownMessage<Base::ArgumentNullException>([&] { String::Null().StartsWith(kNull, 0); }),
              "value cannot be NULL");
    // On a string that is not null, EndsWith does get to its argument check.
    EXPECT_EQ(ThrownMessage<Base::ArgumentNullException>([&] { s.EndsWith(kNull, 0); }), "value cannot be NULL");
}

TEST(String, BuildingNewStrings) {
    struct Case {
        String actual;
        const char* expected;
    };
    // Substring limits its range and does not throw: (2, 100) takes the 2 letters left, a start of
    // -3 counts as 0, and a start past the end or a negative count gives an empty text. Replace
    // goes from left to right without overlap, so "aaa" becomes "b" plus the last "a"; a null
    // replacement deletes the matches. The number given first to Concat says how many strings are
    // used, so with 2 the "c" is left out.
    String abcd(u"abcd");
    const Case cases[] = {
        {abcd.Substring(2, 100), "cd"},
        {abcd.Substring(-3), "abcd"},
        {abcd.Substring(9), ""},
        {abcd.Substring(1, -2), ""},
        {abcd.Substring(1, 2), "bc"},
        {String(u"foo").Replace(u"o", u"0"), "f00"},
        {String(u"foo").Replace(u"", u"x"), "foo"},
        {String(u"aaa").Replace(u"aa", u"b"), "ba"},
        {String(u"a-b-c").Replace(u"-", kNull), "abc"},
        {String(u"name. . ").TrimEnd(u" ."), "name"},
        {String(u"name").TrimEnd(u""), "name"},
        {String(u" \\path").TrimStart(u" \\"), "path"},
        {String(u" \t\r\n x y \v\f").Trim(), "x y"},
        {String(u"MiXeD \u00c9").ToLower(), "mixed \xc3\xa9"},
        {String(u"MiXeD \u00e9").ToUpper(), "MIXED \xc3\x89"},
        {String(u"abcdef", 3, 3), "abc"}, // the start index takes no part
        {String::Concat(kNull, u"b"), "b"},
        {String::Concat(3, u"a", String::Null(), String(u"c")), "ac"},
        {String::Concat(2, u"a", u"b", u"c"), "ab"},
        {String(u"a") + String(u"b"), "ab"},
        {u"x" + String(u"y"), "xy"},
    };
    for (const auto& c : cases) EXPECT_EQ(U8(c.actual), c.expected);
}

TEST(String, ArgumentErrors) {
    using Base::ArgumentNullException;
    using Base::ArgumentOutOfRangeException;
    // A null text is refused even when no characters are asked for.
    EXPECT_EQ(ThrownMessage<ArgumentNullException>([] { String(kNull, 0, 0); }), "value cannot be NULL");
    // The count may not exceed the text's length of 3. Substring shortens such a count, while this
    // constructor throws.
    EXPECT_EQ(ThrownMessage<ArgumentOutOfRangeException>([] { String(u"abc", 0, 4); }),
              "either startIndex or value are out of range, or both");
    EXPECT_EQ(ThrownMessage<ArgumentOutOfRangeException>([] { String(u"abc", 0, -1); }),
              "either startIndex or value are out of range, or both");
    // Replace and TrimEnd check their arguments first, so even a null string throws here and does
    // not return an empty one.
    EXPECT_EQ(ThrownMessage<ArgumentNullException>([] { String::Null().Replace(kNull, u"x"); }),
              "oldValue cannot be NULL");
    EXPECT_EQ(ThrownMessage<ArgumentNullException>([] { String::Null().TrimEnd(kNull); }), "trimChars cannot be NULL");
}

TEST(String, CopiesStayIsolatedAcrossThreads) {
    const String original(u"shared text that every thread starts from");
    std::vector<std::thread> threads;
    // The threads count failures in one slot each, so no lock is needed. The vector has its full
    // size before the first thread starts, which keeps the references to its elements valid.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&original, &failure = failures[t], t] {
            for (int i = 0; i < 2000; ++i) {
                String mine = original; // shares the buffer
                String other = mine;
                // Replace must build a new text. If it wrote into the shared buffer, the other
                // threads would see the original change.
                mine = mine.Replace(u"shared", u"own") + String::Format(u" %d/%d", t, i);
                if (other != original.c_str() || original != u"shared text that every thread starts from") ++failure;
                if (!mine.StartsWith(u"own text", 0)) ++failure;
                other = mine;
                // Clearing one holder must leave the text in the other untouched, which the next
                // line checks.
                mine = String();
                if (other.IndexOf(u"own") != 0) ++failure;
            }
        });
    for (auto& th : threads) th.join();
    for (int f : failures) EXPECT_EQ(f, 0);
    EXPECT_TRUE(original == u"shared text that every thread starts from");
}

// The fixed samples include an overlong form (c0 af), an encoded surrogate (ed a0 80), a value
// above U+10FFFF (f4 90 80 80), sequences cut short and bytes that cannot start a character.
TEST(String, Utf8RoundTripMatchesPythonSurrogateEscape) {
    // Byte strings that mix valid text with every kind of malformed UTF-8.
    std::vector<std::string> samples = {
        "", "plain", "caf\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xff\xfe", "\xc0\xaf", "\xe2\x82",
        "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80", "a\xe2\x82" "b", "\xf0\x28\x8c\x28", "\xc3", "\xef\xbf\xbf",
    };
    // A fixed seed gives the same samples on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    // The bytes are mostly lead and continuation bytes and values at range limits, so random
    // strings often come close to valid sequences, where a decoder is easily wrong.
    const unsigned char alphabet[] = {'a', 'z', 0x80, 0xbf, 0xc2, 0xc3, 0xe0, 0xe2, 0xed, 0xef, 0xf0, 0xf4, 0xf8, 0xff, 0xa0, 0x9f};
    for (int i = 0; i < 300; ++i) {
        std::string s(rng() % 12, '\0');
        for (auto& c : s) c = static_cast<char>(alphabet[rng() % sizeof alphabet]);
        samples.push_back(s);
    }
    // The process id keeps test runs that go on at the same time out of each other's files.
    std::string dir = testing::TempDir() + "utf8_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    {
        // The inner block closes the file before Python opens it; otherwise buffered lines could
        // be missing.
        std::ofstream in(dir + "/in.hex");
        for (const auto& s : samples) {
            // Each byte is written as two digits, one per half, so that small values keep their
            // leading zero. An empty sample becomes an empty line, which keeps input and output
            // lines in step.
            for (unsigned char c : s) in << std::hex << (c >> 4) << (c & 15);
            in << "\n";
        }
    }
    // Python turns each byte it cannot decode into a lone surrogate, 0xDC00 plus the byte: 0xFF
    // becomes U+DCFF. The surrogatepass option is needed because the UTF-16 encoder would
    // otherwise refuse these.
    std::string cmd = "python3 -c \"import sys\n"
                      "for line in open(sys.argv[1]):\n"
                      "    t = bytes.fromhex(line.strip()).decode('utf-8', 'surrogateescape')\n"
                      "    print(t.encode('utf-16-le', 'surrogatepass').hex())\" " +
                      dir + "/in.hex > " + dir + "/out.hex";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream out(dir + "/out.hex");
    for (const auto& s : samples) {
        std::string hex;
        std::getline(out, hex);
        String decoded = String::FromUtf8(s);
        std::ostringstream ours;
        for (char16_t c : decoded.View()) {
            char buf[5];
            // The low byte comes first to match utf-16-le, so U+20AC prints as "ac20". The buffer
            // holds four digits and the NUL.
            std::snprintf(buf, sizeof buf, "%02x%02x", c & 0xFF, c >> 8);
            ours << buf;
        }
        EXPECT_EQ(ours.str(), hex) << "input bytes of length " << s.size();
        // Since malformed bytes became surrogates of their own, encoding can restore them, and no
        // input is lost.
        EXPECT_EQ(decoded.ToUtf8(), s); // and back, byte for byte
        // The constructor from a char pointer must decode in the same way, up to the first NUL.
        EXPECT_EQ(String(s.c_str()).ToUtf8(), s.substr(0, s.find('\0')));
    }
    std::filesystem::remove_all(dir);
}

TEST(StringBuilder, AppendsTextAndCodeUnits) {
    Base::StringBuilder b;
    // A builder that was never filled gives the empty string, not null.
    EXPECT_FALSE(b.ToString().IsNull());
    EXPECT_EQ(b.ToString().get_Length(), 0);
    b.Append(u"ab");
    b.Append(u'/');
    b.Append(String(u"c"));
    b.Append(u"");
    EXPECT_EQ(U8(b.ToString()), "ab/c");
    EXPECT_EQ(ThrownMessage<Base::ArgumentNullException>([&] { b.Append(kNull); }), "value is NULL");
    // The refused append must leave the text collected so far as it was.
    EXPECT_EQ(U8(b.ToString()), "ab/c");
}

TEST(String, EqualityBetweenStringsSeesPastAnEmbeddedNul) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the length of 3. As a plain pointer the text would end at the NUL, and
    // all three strings would be just "a".
    Base::String a = Base::String::FromUtf16(u"a\0b"sv);
    Base::String b = Base::String::FromUtf16(u"a\0b"sv);
    Base::String c = Base::String::FromUtf16(u"a\0c"sv);
    EXPECT_TRUE(a == b);
    // The only difference lies after the NUL, so a comparison that stopped there would call them
    // equal.
    EXPECT_FALSE(a == c);
    EXPECT_FALSE(Base::String() == Base::String::Null());
}
