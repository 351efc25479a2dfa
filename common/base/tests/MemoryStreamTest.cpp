/*
 * Checks the arithmetic of a growing memory stream: how length, position and block size move with
 * each write, read and seek. Most tests drive one stream through a chain of calls, so the state
 * left by one step is the start of the next and the order of the lines matters. Failure cases name
 * the exception type and its text, and the seek and growth tests also check that a refused call
 * left the stream as it was.
 */
#include "base/MemoryStream.h"

#include "ExpectThrow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

using Base::ArgumentNullException;
using Base::ArgumentOutOfRangeException;
using Base::InvalidArgumentException;
using Base::MemoryStream;
using Base::SeekOrigin;

TEST(MemoryStream, GrowsToTwiceTheEndOfTheWrite) {
    MemoryStream s;
    EXPECT_EQ(s.get_Length(), 0);
    EXPECT_EQ(s.get_Position(), 0);
    EXPECT_EQ(s.GetStorage()->get_Length(), 1024u);

    std::vector<unsigned char> kb(1024, 0xAB);
    // This fills the first block exactly, so nothing grows yet. The next byte ends at 1025, which
    // no longer fits, and the new block gets 2 * 1025 = 2050 bytes.
    s.Write(kb.data(), 1024);
    EXPECT_EQ(s.GetStorage()->get_Length(), 1024u);
    unsigned char one = 1;
    s.Write(&one, 1);
    EXPECT_EQ(s.GetStorage()->get_Length(), 2050u);
    EXPECT_EQ(s.get_Length(), 1025);
    EXPECT_EQ(s.GetBuffer()[1023], 0xAB); // the old bytes moved along
    EXPECT_EQ(s.GetBuffer()[1024], 1);

    const unsigned char five[] = {1, 2, 3, 4, 5};
    MemoryStream f(five, 5);
    EXPECT_EQ(f.get_Length(), 5);
    EXPECT_EQ(f.get_Position(), 0);
    // A stream built from bytes starts at position 0. Without this seek the write would replace
    // the first byte and fit the block; at the end it reaches 6 and grows the block to 12.
    f.Seek(0, SeekOrigin::End);
    f.Write(&one, 1);
    EXPECT_EQ(f.GetStorage()->get_Length(), 12u);
    EXPECT_EQ(f.get_Length(), 6);
}

TEST(MemoryStream, WritesOverwriteInTheMiddleAndExtendAtTheEnd) {
    MemoryStream s;
    s.Write(reinterpret_cast<const unsigned char*>("abcdef"), 6);
    s.Seek(2, SeekOrigin::Begin);
    s.Write(reinterpret_cast<const unsigned char*>("XYZ--"), 1, 2); // "YZ" through the offset
    EXPECT_EQ(s.get_Length(), 6);
    EXPECT_EQ(s.get_Position(), 4);
    // Position 5 is the last byte, so '1' replaces 'f' and '2' falls past the end, which makes the
    // length 7.
    s.Seek(-1, SeekOrigin::End);
    s.Write(reinterpret_cast<const unsigned char*>("12"), 2);
    EXPECT_EQ(s.get_Length(), 7);
    EXPECT_EQ(std::memcmp(s.GetBuffer(), "abYZe12", 7), 0);
    s.Write(reinterpret_cast<const unsigned char*>("?"), 0); // nothing
    EXPECT_EQ(s.get_Length(), 7);
}

TEST(MemoryStream, ReadsStopAtTheEnd) {
    const unsigned char src[] = {1, 2, 3, 4, 5, 6};
    MemoryStream s(src, 6);
    s.Seek(2, SeekOrigin::Begin);
    unsigned char buf[16] = {};
    EXPECT_EQ(s.Read(buf, 3, 10), 4); // 4 left, stored at buf + 3
    EXPECT_EQ(buf[3], 3);
    EXPECT_EQ(buf[6], 6);
    EXPECT_EQ(s.get_Position(), 6);
    // Reading at the end gives 0 and is no error.
    EXPECT_EQ(s.Read(buf, 10), 0);
    EXPECT_EQ(s.Read(buf, 0), 0);
    EXPECT_EQ(s.get_BytesLeft(), 0);
    s.Seek(1, SeekOrigin::Begin);
    EXPECT_EQ(s.get_BytesLeft(), 5);
}

TEST(MemoryStream, ArgumentFailures) {
    unsigned char b = 0;
    EXPECT_TRUE(Throws<ArgumentNullException>([] { MemoryStream s(nullptr, 3); }, u"Argument buffer is NULL"));
    // A count of 0 is refused by this constructor even with a valid buffer, while Write takes a
    // count of 0 as nothing to do.
    EXPECT_TRUE(Throws<ArgumentNullException>([&] { MemoryStream s(&b, 0); }, u"Argument count is NULL"));
    MemoryStream s;
    EXPECT_TRUE(Throws<ArgumentNullException>([&] { s.Read(nullptr, 1); }, u"Argument buffer is NULL"));
    EXPECT_TRUE(Throws<ArgumentNullException>([&] { s.Write(nullptr, 1); }, u"Argument buffer is NULL"));
}

TEST(MemoryStream, SeekChecksTheWholeOffset) {
    const unsigned char five[] = {1, 2, 3, 4, 5};
    MemoryStream s(five, 5);
    EXPECT_EQ(s.Seek(0, SeekOrigin::End), 5);
    EXPECT_EQ(s.Seek(-2, SeekOrigin::Current), 3);
    EXPECT_EQ(s.Seek(0, SeekOrigin::Begin), 0);

    struct Case {
        std::int64_t offset;
        SeekOrigin origin;
    };
    // The length is 5 and position 5 itself is allowed, so 6 is the first position refused,
    // whether reached from Begin or as End + 1.
    const Case offsetCases[] = {
        {1, SeekOrigin::End},
        {-1, SeekOrigin::Begin},
        {6, SeekOrigin::Begin},
        {0x100000002LL, SeekOrigin::Begin},   // upper half set: not position 2
        {-0x100000000LL, SeekOrigin::End},    // lower half 0: not position 5
        {INT64_MAX, SeekOrigin::Current},
        {INT64_MIN, SeekOrigin::End},
    };
    // Starting at 3 makes INT64_MAX from Current overflow 64 bits, and gives a position that would
    // visibly change if a refused seek stored anything.
    s.Seek(3, SeekOrigin::Begin);
    for (const Case& c : offsetCases) {
        EXPECT_TRUE(Throws<ArgumentOutOfRangeException>([&] { s.Seek(c.offset, c.origin); }, u"offset")) << c.offset;
        EXPECT_EQ(s.get_Position(), 3);
    }
    EXPECT_TRUE(Throws<InvalidArgumentException>([&] { s.Seek(0, static_cast<SeekOrigin>(3)); }, u"origin"));
}

TEST(MemoryStream, RefusesToGrowPastFourGigabytes) {
    MemoryStream s;
    unsigned char one = 1;
    // The byte moves the position to 1. From position 0 the huge count would end at 0xFFFFFFFF,
    // which still fits in 32 bits and would not test the wrap.
    s.Write(&one, 1);
    // position + count wraps to 0 in 32 bits; the write must not go ahead.
    EXPECT_TRUE(Throws<ArgumentOutOfRangeException>([&] { s.Write(&one, 0, 0xFFFFFFFFu); }, u"count"));
    EXPECT_EQ(s.get_Length(), 1);
    EXPECT_EQ(s.get_Position(), 1);
    EXPECT_EQ(s.GetStorage()->get_Length(), 1024u);
}

TEST(MemoryStream, WriteFromItsOwnBufferWhileGrowing) {
    MemoryStream s;
    std::vector<unsigned char> data(700);
    // The values wrap at 256, and 700 is no multiple of 256, so a copy from the wrong place would
    // not match.
    std::iota(data.begin(), data.end(), 0);
    s.Write(data.data(), 700);
    // The pointer is taken before the call and points into the block that the call replaces. The
    // old block must live until its bytes are copied.
    s.Write(s.GetBuffer(), 700); // 1400 bytes: the source block is replaced
    ASSERT_EQ(s.get_Length(), 1400);
    EXPECT_EQ(std::memcmp(s.GetBuffer(), data.data(), 700), 0);
    EXPECT_EQ(std::memcmp(s.GetBuffer() + 700, data.data(), 700), 0);
    s.Seek(1, SeekOrigin::Begin);
    // Source bytes 0 to 9 overlap target bytes 1 to 10. A plain forward copy would spread the
    // first byte over the whole range.
    s.Write(s.GetBuffer(), 10); // overlapping, no growth
    EXPECT_EQ(std::memcmp(s.GetBuffer() + 1, data.data(), 10), 0);
}

TEST(MemoryStream, ToArrayHandsOverItsStorage) {
    MemoryStream s;
    s.Write(reinterpret_cast<const unsigned char*>("1234567"), 7);
    Base::SmartPtr<Base::ByteArray> a = s.ToArray();
    EXPECT_EQ(a->get_Length(), 7u);
    // The array is the stream's own storage object, not a copy, and its length is now the 7 bytes
    // written instead of the first 1024.
    EXPECT_EQ(a.get(), static_cast<Base::ByteArray*>(s.GetStorage().get()));
    EXPECT_EQ(std::memcmp(a->get_Data(), "1234567", 7), 0);
    // The stream still works on it afterwards.
    s.Write(reinterpret_cast<const unsigned char*>("8"), 1);
    // The storage was cut to 7 bytes, so this write had to grow it again.
    EXPECT_EQ(s.get_Length(), 8);
}
