/*
 * Pins down how byte arrays manage length, capacity and blocks, and how they travel through a
 * stream. The recurring rule is that a request that fits the capacity keeps the block and its
 * bytes, while a larger one moves to a new aligned block of exactly the requested size. The tests
 * detect reuse by comparing data pointers taken before and after a call. The variant with a
 * used-byte count is also driven through its base class, because its count must stay within the
 * length whichever way the length changes.
 */
#include "base/ByteArray.h"
#include "base/ByteArrayEx.h"
#include "base/MemoryStream.h"

#include "ExpectThrow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using Base::ArgumentNullException;
using Base::ArgumentOutOfRangeException;
using Base::ByteArray;
using Base::ByteArrayEx;
using Base::MakeSmart;
using Base::MemoryStream;
using Base::SmartPtr;

namespace {

// Copies Length bytes, not Capacity, so spare room behind a shortened array never enters a
// comparison. An empty array gives an empty range.
std::vector<unsigned char> Bytes(const ByteArray& a) {
    return std::vector<unsigned char>(a.get_Data(), a.get_Data() + a.get_Length());
}

bool Aligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 32 == 0; }

} // namespace

TEST(ByteArray, ConstructionAndAlignment) {
    ByteArray empty;
    EXPECT_EQ(empty.get_Data(), nullptr);
    EXPECT_EQ(empty.get_Length(), 0u);
    EXPECT_EQ(empty.get_Capacity(), 0u);

    for (unsigned size : {1u, 3u, 33u, 4097u}) {
        ByteArray a(size);
        EXPECT_EQ(a.get_Length(), size);
        EXPECT_EQ(a.get_Capacity(), size);
        EXPECT_TRUE(Aligned(a.get_Data())) << size;
    }
    const unsigned char src[] = {1, 2, 3};
    ByteArray copy(src, 3);
    EXPECT_EQ(Bytes(copy), (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_TRUE(Aligned(copy.get_Data()));
    EXPECT_TRUE(Throws<ArgumentNullException>([] { ByteArray a(nullptr, 2); }, u"Argument bytes is NULL"));
}

// Small blocks and large ones are allocated differently; every block is aligned, a
// growing array keeps its bytes from one kind to the other, and many small arrays alive
// at once (the allocator's blocks fall on either half of a 32-byte line) stay aligned
// and apart.
TEST(ByteArray, BlocksOfEverySizeAreAlignedAndKeepTheirBytes) {
    ByteArray grown;
    unsigned filled = 0;
    // The sizes step across 1024, so the array moves between both kinds of block while it holds
    // data.
    for (unsigned size : {1u, 16u, 31u, 1023u, 1024u, 1025u, 5000u}) {
        grown.Resize(size);
        ASSERT_TRUE(Aligned(grown.get_Data())) << size;
        // Bytes below filled were written in earlier rounds and must have survived this Resize.
        // The pattern is i * 7 cut to a byte, so index 37 holds 259 - 256 = 3.
        for (unsigned i = 0; i < filled; ++i)
            ASSERT_EQ(grown.get_Data()[i], static_cast<unsigned char>(i * 7)) << size << " at " << i;
        for (unsigned i = filled; i < size; ++i)
            grown.get_Data()[i] = static_cast<unsigned char>(i * 7);
        filled = size;
    }
    std::vector<SmartPtr<ByteArray>> many;
    for (unsigned i = 0; i < 256; ++i) {
        const unsigned size = 1 + i % 40;
        many.push_back(new ByteArray(size));
        ASSERT_TRUE(Aligned(many.back()->get_Data())) << i;
        // Each block is filled with its own index, and 256 blocks give 256 distinct byte values.
        // If two blocks overlapped, the later fill would show up in the earlier one when the loop
        // below checks them.
        std::memset(many.back()->get_Data(), static_cast<int>(i), size);
    }
    for (unsigned i = 0; i < many.size(); ++i)
        EXPECT_EQ(Bytes(*many[i]), std::vector<unsigned char>(1 + i % 40, static_cast<unsigned char>(i))) << i;
}

TEST(ByteArray, IndexedAccessIsBounded) {
    const unsigned char src[] = {7, 8, 9};
    ByteArray a(src, 3);
    EXPECT_EQ(a.get_Bytes(2), 9);
    a.set_Bytes(0, 42);
    EXPECT_EQ(a.get_Bytes(0), 42);
    // One below the range, the length itself (one past the last index), and the most negative int.
    for (int bad : {-1, 3, INT32_MIN}) {
        EXPECT_TRUE(Throws<ArgumentOutOfRangeException>([&] { a.get_Bytes(bad); }, u"index is out of range")) << bad;
        EXPECT_TRUE(Throws<ArgumentOutOfRangeException>([&] { a.set_Bytes(bad, 1); }, u"index is out of range")) << bad;
    }
}

TEST(ByteArray, AllocateResizeAndCopyFrom) {
    const unsigned char src[] = {1, 2, 3, 4};
    ByteArray a(src, 4);
    unsigned char* block = a.get_Data();

    a.Allocate(2); // fits: same block, contents kept
    EXPECT_EQ(a.get_Data(), block);
    EXPECT_EQ(Bytes(a), (std::vector<unsigned char>{1, 2}));
    EXPECT_EQ(a.get_Capacity(), 4u);

    a.Resize(4); // fits again: the old bytes are still there
    EXPECT_EQ(Bytes(a), (std::vector<unsigned char>{1, 2, 3, 4}));
    a.Resize(6); // grows to exactly 6, keeping the 4
    EXPECT_EQ(a.get_Capacity(), 6u);
    EXPECT_EQ(std::memcmp(a.get_Data(), src, 4), 0);
    EXPECT_TRUE(Aligned(a.get_Data()));

    // Ten exceeds the capacity of 6, so a new block is needed. Just the length and capacity are
    // checked, since this test relies on no contents after a growing Allocate.
    a.Allocate(10);
    EXPECT_EQ(a.get_Length(), 10u);
    EXPECT_EQ(a.get_Capacity(), 10u);

    const char text[] = "xyz";
    a.CopyFrom(text, 3);
    EXPECT_EQ(Bytes(a), (std::vector<unsigned char>{'x', 'y', 'z'}));
    // Source and destination overlap by one byte, so the copy must cope with reading from the
    // block it is writing: "yz" moves down over "xy".
    a.CopyFrom(a.get_Data() + 1, 2); // from its own bytes
    EXPECT_EQ(Bytes(a), (std::vector<unsigned char>{'y', 'z'}));
    // A null source is accepted when the count is 0 and simply empties the array; with a count of
    // 1 it throws.
    a.CopyFrom(nullptr, 0);
    EXPECT_EQ(a.get_Length(), 0u);
    EXPECT_TRUE(Throws<ArgumentNullException>([&] { a.CopyFrom(nullptr, 1); }, u"Argument bytes is NULL"));
}

TEST(ByteArrayEx, BytesUsedStaysWithinLength) {
    ByteArrayEx a(8);
    EXPECT_EQ(a.get_BytesUsed(), 0u);
    a.set_BytesUsed(8);
    EXPECT_TRUE(Throws<ArgumentOutOfRangeException>([&] { a.set_BytesUsed(9); }, u"invalid bytes used"));
    // Shrinking below the used count pulls it down from 8 to 5, and growing again does not bring
    // it back up.
    a.Resize(5);
    EXPECT_EQ(a.get_BytesUsed(), 5u);
    a.Resize(20);
    EXPECT_EQ(a.get_BytesUsed(), 5u);

    // Through the base class too: a byte array handed out by a stream is one of these.
    ByteArray& base = a;
    // Unlike Resize, Allocate and CopyFrom start the count again from 0, even when called through
    // a ByteArray reference.
    base.Allocate(2);
    EXPECT_EQ(a.get_BytesUsed(), 0u);
    a.set_BytesUsed(2);
    base.CopyFrom("abc", 3);
    EXPECT_EQ(a.get_BytesUsed(), 0u);
}

TEST(ByteArray, FromString) {
    SmartPtr<ByteArray> abc = ByteArray::FromString(u"abc");
    ASSERT_TRUE(abc);
    // The terminating zero is part of the array, so three characters give four bytes and an empty
    // string gives one.
    EXPECT_EQ(Bytes(*abc), (std::vector<unsigned char>{0x61, 0x62, 0x63, 0x00}));
    EXPECT_TRUE(ByteArray::FromString(nullptr).IsNull());
    SmartPtr<ByteArray> empty = ByteArray::FromString(u"");
    EXPECT_EQ(Bytes(*empty), (std::vector<unsigned char>{0x00}));
}

TEST(ByteArray, SerializeRoundTripReusesTheBlock) {
    const unsigned char src[] = {9, 8, 7, 6, 5};
    ByteArray a(src, 5);
    MemoryStream s;
    a.Serialize(&s);
    ByteArray().Serialize(&s);
    // An array is written as a four-byte little-endian count followed by its bytes. Five bytes
    // take 4 + 5, and the empty array adds just its zero count, 13 in all.
    EXPECT_EQ(s.get_Length(), 4 + 5 + 4);
    EXPECT_EQ(std::memcmp(s.GetBuffer(), "\x05\x00\x00\x00\x09\x08\x07\x06\x05\x00\x00\x00\x00", 13), 0);

    // Writing left the position at the end, so the stream must be rewound before the arrays are
    // read back in the order they were written.
    s.Seek(0, Base::SeekOrigin::Begin);
    ByteArray b(16);
    unsigned char* block = b.get_Data();
    EXPECT_EQ(b.Deserialize(&s), 1);
    EXPECT_EQ(Bytes(b), (std::vector<unsigned char>{9, 8, 7, 6, 5}));
    EXPECT_EQ(b.get_Data(), block); // large enough: no new block
    EXPECT_EQ(b.Deserialize(&s), 1);
    EXPECT_EQ(b.get_Length(), 0u);
    EXPECT_EQ(b.Deserialize(&s), 0); // nothing left for the count
    EXPECT_TRUE(Throws<ArgumentNullException>([&] { b.Deserialize(nullptr); }, u"Argument s is NULL"));
    EXPECT_TRUE(Throws<ArgumentNullException>([&] { b.Serialize(nullptr); }, u"Argument s is NULL"));
}
