/*
 * These tests hold String::Format against snprintf and against fixed texts where the two differ by
 * design. Grids of flags, widths and precisions are run through both formatters and the results
 * compared. Formats known only at run time answer a bad argument with a bracketed marker in the
 * output, while literal formats must be refused by the compiler, which one test proves by
 * compiling small snippets.
 */
#include "base/Exception.h"
#include "base/String.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using Base::String;

namespace {

template <class... A>
std::string Glibc(const char* format, A... args) {
    // The longest result in these grids fits: 1e300 under "%.12f" takes 301 digits, a point, 12
    // decimals and perhaps a sign. A longer one would be cut by snprintf and no longer match.
    char buf[512];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

// Our formatter through its run-time path, which must agree with the literal path.
template <class... A>
std::string Ours(const std::string& format, A... args) {
    return String::Format(String(format.c_str()), args...).ToUtf8();
}

const char* const kFlags[] = {"", "-", "+", " ", "#", "0", "-0", "+0", "# ", "-+#"};
const char* const kWidths[] = {"", "1", "8", "25"};
const char* const kPrecisions[] = {"", ".0", ".3", ".12"};

// Every flag, width and precision combination of a conversion, as "%<flags><w><.p>".
std::vector<std::string> Specs() {
    // Gives 10 * 4 * 4 = 160 prefixes; the tests append the size prefix and the conversion letter.
    std::vector<std::string> out;
    for (auto f : kFlags)
        for (auto w : kWidths)
            for (auto p : kPrecisions) out.push_back(std::string("%") + f + w + p);
    return out;
}

} // namespace

TEST(Format, IntegerConversionsMatchGlibc) {
    const std::int32_t values32[] = {0, 1, -1, 7, 42, -42, 255, 65535, 123456789, INT_MIN, INT_MAX};
    for (const auto& spec : Specs())
        for (char type : std::string("diuoxX"))
            for (std::int32_t v : values32) {
                std::string f = spec + type;
                bool isSigned = type == 'd' || type == 'i';
                // snprintf needs the argument type that the conversion names, so the value is cast
                // for it. Ours gets the signed value each time and must reread its bits: -1 under
                // "%u" is 4294967295.
                std::string expected = isSigned ? Glibc(f.c_str(), v) : Glibc(f.c_str(), static_cast<unsigned>(v));
                ASSERT_EQ(Ours(f, v), expected) << f << " of " << v;
            }
}

TEST(Format, SixtyFourBitConversionsMatchGlibc) {
    const std::int64_t values[] = {0, -1, 1234567890123LL, -1234567890123LL, INT64_MIN, INT64_MAX};
    for (const auto& spec : Specs())
        for (char type : std::string("diuoxX"))
            for (std::int64_t v : values) {
                std::string expected = Glibc((spec + "ll" + type).c_str(), static_cast<long long>(v));
                ASSERT_EQ(Ours(spec + "I64" + type, v), expected) << spec << "I64" << type << " of " << v;
                // Passes the same bits as unsigned even for "d" and "i": the conversion letter,
                // not the argument's type, decides the sign.
                ASSERT_EQ(Ours(spec + "ll" + type, static_cast<std::uint64_t>(v)), expected) << spec << "ll" << type;
            }
}

TEST(Format, SizePrefixesCutTheValueAsPrintfDoes) {
    // "l" is 32 bits as on the runtime whose formats these are; "h" and "hh" narrow.
    EXPECT_EQ(Ours("%ld %lu %lx", -5, 4000000000u, -1), Glibc("%d %u %x", -5, 4000000000u, -1));
    // The low bits are kept and then read with the sign of the conversion: 70000 gives 4464, -1
    // gives 65535, 0x1FF gives ff and 200 gives -56.
    EXPECT_EQ(Ours("%hd %hu %hhx %hhd", 70000, -1, 0x1FF, 200), Glibc("%hd %hu %hhx %hhd", 70000, -1, 0x1FF, 200));
    EXPECT_EQ(Ours("%I32d %Iu", -3, std::size_t{18446744073709551615ULL}), "-3 18446744073709551615");
    EXPECT_EQ(Ours("%lld %llu", 1, true), "1 1"); // narrower integers widen
}

TEST(Format, FloatingConversionsMatchGlibc) {
    // Negative zero is included because its sign must be printed, which a test such as v < 0 would
    // miss.
    const double values[] = {0.0, -0.0, 1.0, -2.5, 3.14159265358979, 1e-5, 123456789.125, 1e300, -1e-300};
    for (const auto& spec : Specs())
        for (char type : std::string("feEgG"))
            for (double v : values) {
                std::string f = spec + type;
                ASSERT_EQ(Ours(f, v), Glibc(f.c_str(), v)) << f << " of " << v;
            }
    EXPECT_EQ(Ours("%lf %.2f", 1.5, 2.0f), "1.500000 2.00");
}

TEST(Format, StarTakesWidthAndPrecisionFromArguments) {
    // Each star takes its argument before the value does, width first and then precision: 6, 2 and
    // "abcdef" give four spaces and "ab".
    EXPECT_EQ(Ours("[%*d][%-*d][%.*f][%*.*s]", 5, 42, 5, 42, 2, 3.14159, 6, 2, u"abcdef"),
              Glibc("[%*d][%-*d][%.*f][%*.*s]", 5, 42, 5, 42, 2, 3.14159, 6, 2, "abcdef"));
    // A negative width means left-justify; a negative precision means none.
    EXPECT_EQ(Ours("[%*d][%.*d]", -4, 7, -1, 7), Glibc("[%*d][%.*d]", -4, 7, -1, 7));
}

TEST(Format, TextConversions) {
    String name(u"d\u00e9j\u00e0");
    // "%s" and "%c" take UTF-16 here, while "%S" and "%C" take narrow text. The narrow bytes are
    // read as UTF-8, so c3 a4 is one character.
    EXPECT_EQ(String::Format(u"%s|%S|%c|%C|%%", name, "n\xc3\xa4", u'\u00e9', 'x').ToUtf8(),
              "d\xc3\xa9j\xc3\xa0|n\xc3\xa4|\xc3\xa9|x|%");
    // "%hs" and "%ls" pick the narrow and the wide form explicitly.
    EXPECT_EQ(String::Format(u"%hs %ls %ws %lS", "a", u"b", u"c", u"d").ToUtf8(), "a b c d");
    const char16_t* none = nullptr;
    const char* noneNarrow = nullptr;
    EXPECT_EQ(String::Format(u"[%s][%S][%s]", none, noneNarrow, String::Null()).ToUtf8(), "[(null)][(null)][(null)]");
    // The precision cuts before the width pads: "%8.3s" gives five spaces and "hel".
    for (const char* spec : {"%s", "%8s", "%-8s", "%.2s", "%8.3s", "%-3.1s", "%.0s"})
        EXPECT_EQ(Ours(spec, u"hello"), Glibc(spec, "hello")) << spec;
    // A precision bounds the read: the buffer needs no terminating NUL.
    const char16_t unterminated[3] = {u'x', u'y', u'z'};
    const char narrow[2] = {'p', 'q'};
    EXPECT_EQ(String::Format(u"%.3s%.2S", unterminated, narrow).ToUtf8(), "xyzpq");
    // A cut never leaves half of a surrogate pair.
    EXPECT_EQ(String::Format(u"%.1s|", u"\U0001F600").ToUtf8(), "|");
}

TEST(Format, PointersPrintSixteenUpperCaseDigits) {
    EXPECT_EQ(String::Format(u"%p", reinterpret_cast<void*>(0xABCDEF)).ToUtf8(), "0000000000ABCDEF");
    // Width counts the 16 digits, so "%20p" adds four spaces in front and "%-18p" two behind. A
    // plain unsigned value is accepted as well.
    EXPECT_EQ(String::Format(u"%p|%20p|%-18p|", nullptr, reinterpret_cast<const int*>(0x10), 0x2Au).ToUtf8(),
              "0000000000000000|    0000000000000010|000000000000002A  |");
}

TEST(Format, LiteralFormatsAreCheckedAtCompileTime) {
    // Each snippet must fail to compile; the last must compile, proving the harness.
    const char* const bad[] = {
        R"(String::Format(u"%d", "text");)",       R"(String::Format(u"%s", "narrow");)",
        R"(String::Format(u"%S", u"wide");)",      R"(String::Format(u"%d", 1LL);)",
        R"(String::Format(u"%d %d", 1);)",         R"(String::Format(u"%d", 1, 2);)",
        R"(String::Format(u"%y", 1);)",            R"(String::Format(u"%n", &n);)",
        R"(String::Format(u"%f", 1);)",            R"(String::Format(u"%*d", 1.0, 2);)",
        R"(const char16_t* f = u"%d"; String::Format(f, 1);)",
    };
    const char* good = R"(String::Format(u"%I64d %s %S %c %.*f %p", 1LL, String(), "x", u'c', 2, 1.0, &n);)";
    // All snippets compile at once, each in its own file; the exit codes come back in files.
    std::string dir = testing::TempDir() + "format_check_" + std::to_string(getpid()) + "/";
    std::vector<std::string> bodies(std::begin(bad), std::end(bad));
    bodies.push_back(good);
    std::filesystem::create_directories(dir);
    std::string script = "cd " + dir + " || exit 1; ";
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        // The temporary stream closes at the end of the statement, so the snippet is fully on disk
        // before the script runs.
        std::ofstream(dir + std::to_string(i) + ".cpp")
            << "#include \"base/String.h\"\nusing Base::String;\nint n;\nvoid f() { " << bodies[i] << " }\n";
        // Each compiler runs in a background subshell, so its exit code must be saved to a file.
        script += "(c++ -std=c++20 -fsyntax-only -I" QUOLVEX_SOURCE_DIR "/common " + std::to_string(i) +
                  ".cpp 2>/dev/null; echo $? > " + std::to_string(i) + ".rc) & ";
    }
    // The final wait returns 0 whatever the compilers said, so this status tells only that the
    // script itself ran.
    ASSERT_EQ(std::system((script + "wait").c_str()), 0);
    auto compiled = [&](std::size_t i) {
        // Stays -1 when the result file is missing or empty, which counts as not compiled.
        int rc = -1;
        std::ifstream(dir + std::to_string(i) + ".rc") >> rc;
        return rc == 0;
    };
    // Checked first, because a broken compiler call or include path would reject every snippet and
    // make the failures below meaningless.
    ASSERT_TRUE(compiled(bodies.size() - 1));
    for (std::size_t i = 0; i + 1 < bodies.size(); ++i) EXPECT_FALSE(compiled(i)) << bodies[i];
    std::filesystem::remove_all(dir);
}

TEST(Format, RunTimeFormatsMarkMismatchesAndNeverOverread) {
    // A mismatched conversion still uses up its argument: "%d" takes the text, "%s" takes the 3,
    // and nothing is left for the last one.
    EXPECT_EQ(Ours("%d|%s|%d", "text", 3), "[%d: wrong argument]|[%s: wrong argument]|[%d: missing argument]");
    EXPECT_EQ(Ours("%5.2f and %n and %", 1LL), "[%5.2f: wrong argument] and [%n: unknown conversion] and [%: unknown conversion]");
    // The star takes the 4 as its width, which leaves no value to print.
    EXPECT_EQ(Ours("%*d", 4), "[%*d: missing argument]");
    EXPECT_EQ(Ours("%d", 1, 2), "1"); // extra arguments are ignored
    EXPECT_EQ(Ours("100%% sure"), "100% sure");
}

TEST(Format, NullFormatThrows) {
    try {
        String::Format(String::Null(), 1);
        FAIL() << "no exception";
    } catch (Base::ArgumentNullException* e) {
        EXPECT_EQ(e->ToString().ToUtf8(), "format cannot be NULL");
        delete e;
    }
}
