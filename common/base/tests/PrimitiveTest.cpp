/*
 * Checks the byte form in which single values are written to a stream and read back. The expected
 * bytes come from a Python script and not from the code under test, so a mistake made alike in
 * writer and reader cannot cancel out. Which types are accepted at all is settled at compile time;
 * the other tests cover fields in a row, input that is too short, null streams and text with NULs
 * inside.
 */
#include "base/ByteArray.h"
#include "base/MemoryStream.h"
#include "base/Primitive.h"

#include "ExpectThrow.h"
#include "OracleCases.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

using Base::IOException;
using Base::MemoryStream;
using Base::ReadPrimitive;
using Base::String;
using Base::WritePrimitive;

namespace {

using Bytes = std::vector<unsigned char>;

enum class Colour : std::int32_t { Red = 1, Blue = 3 };
// The underlying type is long, so this enum must be refused just as long itself is, while Colour
// passes on its 32 bits.
enum class WideColour : long { Red = 1 };

// The concept is false when no overload accepts the type. That works only while WritePrimitive
// refuses types in its declaration; a static_assert inside its body would not be seen here.
template <class T>
concept Writable = requires(Base::Stream* s, T value) { WritePrimitive<T>(s, value); };
template <class T>
concept Readable = requires(Base::Stream* s, T& value) { ReadPrimitive<T>(s, value); };
// This turns false as soon as one direction is refused. To prove that both are refused, each has
// to be tested on its own, as is done for long below.
template <class T>
constexpr bool OnTheWire = Writable<T> && Readable<T>;

// Takes the bytes up to the length, whatever the position is. The storage block behind them is
// usually larger and its tail is not content.
Bytes Contents(MemoryStream& s) {
    return Bytes(s.GetBuffer(), s.GetBuffer() + s.get_Length());
}

using OracleTest::FromHex;

// The oracle's cases by name.
std::map<std::string, Bytes> RunOracle() { return OracleTest::RunOracle(QUOLVEX_TEST_DIR "/wire_oracle.py"); }

template <class T>
T ReadBack(const Bytes& b) {
    // The stream constructor throws for a count of 0, so an empty case, such as a name the oracle
    // did not supply, fails here.
    MemoryStream s(b.data(), static_cast<unsigned>(b.size()));
    T value{};
    ReadPrimitive(&s, value);
    // The reader must use up the whole wire form, or the next field in a real stream would start
    // at the wrong byte. EXPECT is needed because ASSERT cannot return from a function that has a
    // result.
    EXPECT_EQ(s.get_BytesLeft(), 0);
    return value;
}

} // namespace

// Checked by the compiler: only types of one width on every build reach the wire.
TEST(Primitive, TakesOnlyFixedWidthTypes) {
    static_assert(OnTheWire<int> && OnTheWire<DWORD> && OnTheWire<WORD> && OnTheWire<BYTE>);
    static_assert(OnTheWire<LONGLONG> && OnTheWire<ULONGLONG> && OnTheWire<INT64> && OnTheWire<UINT64>);
    static_assert(OnTheWire<FILETIME> && OnTheWire<LARGE_INTEGER> && OnTheWire<POINT> && OnTheWire<RECT>);
    static_assert(OnTheWire<Colour> && OnTheWire<String> && OnTheWire<char16_t>);
    // 8 bytes here where the wire's long is 4, and wchar_t is 4 bytes here and 2 there.
    static_assert(!Writable<long> && !Readable<long> && !OnTheWire<unsigned long> && !OnTheWire<std::size_t>);
    // std::int64_t is long on this build. It is as wide as INT64 but a different type, so it is
    // refused.
    static_assert(!OnTheWire<std::int64_t> && !OnTheWire<std::ptrdiff_t> && !OnTheWire<wchar_t>);
    static_assert(!OnTheWire<const long> && !OnTheWire<WideColour>);
    static_assert(!OnTheWire<int*> && !OnTheWire<bool> && !OnTheWire<std::string>);
}

// Every wire form, written by our code, matches Python's struct and codecs byte for
// byte, and Python's bytes read back as the values.
TEST(Primitive, MatchesPythonStructAndCodecs) {
    std::map<std::string, Bytes> oracle = RunOracle();
    // The script's cases are all looked up by name later on, so the test stops here if the script
    // gave nothing or only a part.
    ASSERT_EQ(oracle.size(), 18u) << "python3 oracle did not run";

    FILETIME ft{0x12345678u, 0x01D20000u};
    LARGE_INTEGER li;
    li.QuadPart = -5;
    POINT pt{-3, 7};
    RECT rc{1, -2, 3, -4};
    const unsigned char raw[] = {0, 1, 255};

    // The keys must be the names that the script prints. Each writer gets a fresh stream, so its
    // bytes start at 0 and nothing from another case is mixed in.
    std::map<std::string, std::function<void(MemoryStream*)>> writers = {
        {"int_1", [](MemoryStream* s) { WritePrimitive<int>(s, 1); }},
        {"int_minus2", [](MemoryStream* s) { WritePrimitive<int>(s, -2); }},
        {"int_min", [](MemoryStream* s) { WritePrimitive<int>(s, INT32_MIN); }},
        {"dword", [](MemoryStream* s) { WritePrimitive<DWORD>(s, 0xDEADBEEFu); }},
        {"ushort", [](MemoryStream* s) { WritePrimitive<WORD>(s, 0x1234); }},
        {"uint64", [](MemoryStream* s) { WritePrimitive<ULONGLONG>(s, 0x0102030405060708ull); }},
        {"large_integer", [&](MemoryStream* s) { WritePrimitive(s, li); }},
        {"filetime", [&](MemoryStream* s) { WritePrimitive(s, ft); }},
        {"point", [&](MemoryStream* s) { WritePrimitive(s, pt); }},
        {"rect", [&](MemoryStream* s) { WritePrimitive(s, rc); }},
        {"enum", [](MemoryStream* s) { WritePrimitive(s, Colour::Blue); }},
        {"string_null", [](MemoryStream* s) { WritePrimitive(s, String::Null()); }},
        {"string_empty", [](MemoryStream* s) { WritePrimitive(s, String(u"")); }},
        {"string_ab", [](MemoryStream* s) { WritePrimitive<String>(s, u"Ab"); }},
        {"string_umlaut_euro", [](MemoryStream* s) { WritePrimitive<String>(s, u"Grüße €"); }},
        {"string_surrogates", [](MemoryStream* s) { WritePrimitive<String>(s, u"\U0001F600x"); }},
        {"bytearray", [&](MemoryStream* s) { Base::ByteArray(raw, 3).Serialize(s); }},
        {"utf8_nul",
         [](MemoryStream* s) {
             // In UTF-8 the three characters take 2, 3 and 4 bytes, and the last one comes from a
             // surrogate pair that must be joined first.
             auto a = Base::ByteArray::FromString(u"é€\U0001F600");
             s->Write(a->get_Data(), a->get_Length());
         }},
    };
    // With equal sizes, and every writer's name found below, no case of the script can go
    // untested.
    ASSERT_EQ(writers.size(), oracle.size());
    for (auto& [name, write] : writers) {
        MemoryStream s;
        write(&s);
        // A name missing from the oracle yields an empty entry here, which does not match the
        // bytes written.
        EXPECT_EQ(Contents(s), oracle[name]) << name;
    }

    EXPECT_EQ(ReadBack<int>(oracle["int_min"]), INT32_MIN);
    EXPECT_EQ(ReadBack<WORD>(oracle["ushort"]), 0x1234);
    EXPECT_EQ(ReadBack<ULONGLONG>(oracle["uint64"]), 0x0102030405060708ull);
    EXPECT_EQ(ReadBack<LARGE_INTEGER>(oracle["large_integer"]).QuadPart, -5);
    FILETIME ftBack = ReadBack<FILETIME>(oracle["filetime"]);
    EXPECT_EQ(ftBack.dwLowDateTime, 0x12345678u);
    EXPECT_EQ(ftBack.dwHighDateTime, 0x01D20000u);
    RECT rcBack = ReadBack<RECT>(oracle["rect"]);
    EXPECT_EQ(rcBack.bottom, -4);
    EXPECT_EQ(ReadBack<Colour>(oracle["enum"]), Colour::Blue);
    // Null and empty have separate wire forms, so the difference must survive the round trip.
    EXPECT_TRUE(ReadBack<String>(oracle["string_null"]).IsNull());
    String empty = ReadBack<String>(oracle["string_empty"]);
    EXPECT_FALSE(empty.IsNull());
    EXPECT_EQ(empty.get_Length(), 0);
    EXPECT_TRUE(ReadBack<String>(oracle["string_umlaut_euro"]) == u"Grüße €");
    EXPECT_TRUE(ReadBack<String>(oracle["string_surrogates"]) == u"\U0001F600x");

    Bytes wire = oracle["bytearray"];
    MemoryStream s(wire.data(), static_cast<unsigned>(wire.size()));
    // A byte array is read by its own Deserialize member and not by ReadPrimitive, so ReadBack
    // cannot serve here.
    Base::ByteArray back;
    EXPECT_EQ(back.Deserialize(&s), 1);
    EXPECT_EQ(Bytes(back.get_Data(), back.get_Data() + back.get_Length()), Bytes(raw, raw + 3));
}

TEST(Primitive, FieldsFollowOneAnother) {
    MemoryStream s;
    WritePrimitive<int>(&s, 7);
    WritePrimitive<String>(&s, u"Ab");
    WritePrimitive<WORD>(&s, 9);
    // Reading and writing share one position, which stands at the end after the writes.
    s.Seek(0, Base::SeekOrigin::Begin);
    int i = 0;
    String t;
    WORD w = 0;
    ReadPrimitive(&s, i);
    // The fields have no separators. The string must stop exactly at its own end, or the WORD
    // after it comes out wrong.
    ReadPrimitive(&s, t);
    ReadPrimitive(&s, w);
    EXPECT_EQ(i, 7);
    EXPECT_TRUE(t == u"Ab");
    EXPECT_EQ(w, 9);
    // All fields are used up, so a further read has to throw and not return an old value.
    EXPECT_TRUE(Throws<IOException>([&] { ReadPrimitive(&s, i); }, u"ReadPrimitive failed"));
}

TEST(Primitive, NullStream) {
    int i = 0;
    String t;
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([] { WritePrimitive<int>(nullptr, 1); }, u"Argument s is NULL"));
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([&] { ReadPrimitive(nullptr, i); }, u"Argument s is NULL"));
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([] { WritePrimitive<String>(nullptr, u"x"); }, u"Argument s is NULL"));
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([&] { ReadPrimitive(nullptr, t); }, u"Argument s is NULL"));
}

TEST(Primitive, ShortIntConsumesWhatWasThere) {
    const unsigned char three[] = {1, 2, 3};
    MemoryStream s(three, 3);
    int i = 0;
    EXPECT_TRUE(Throws<IOException>([&] { ReadPrimitive(&s, i); }, u"ReadPrimitive failed"));
    // A failed read still moves the position past the 3 bytes it found, so a caller that wants to
    // try again must seek back first.
    EXPECT_EQ(s.get_Position(), 3);
}

// The text ends at its first NUL whatever the count says; a missing NUL is not needed.
TEST(Primitive, StringTextEndsAtFirstNul) {
    struct Case {
        Bytes wire;
        const char16_t* text;
    };
    // The leading count is in bytes, low byte first. In the first case it is 6, for A, NUL and B:
    // the text is only "A", yet ReadBack also checks that B was consumed. The second case has 4
    // bytes without a NUL and gives both letters. In the third the 2 bytes are just the NUL, which
    // gives an empty text.
    const Case cases[] = {
        {{6, 0, 0, 0, 'A', 0, 0, 0, 'B', 0}, u"A"},
        {{4, 0, 0, 0, 'A', 0, 'B', 0}, u"AB"},
        {{2, 0, 0, 0, 0, 0}, u""},
    };
    for (const Case& c : cases) {
        String t = ReadBack<String>(c.wire);
        EXPECT_TRUE(t == c.text) << t.ToUtf8();
    }
}
