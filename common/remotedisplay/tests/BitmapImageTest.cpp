/*
 * Exercises CBitmapImage as a pixel buffer and as a wire record, along with the XOR helpers of
 * CBitmapImageUtil. Header, Count and Concat assemble wire bytes by hand so that the reader can be
 * fed records the writer would not produce. The remaining tests work in memory: they cut, paste
 * and XOR rectangles whose edges are inclusive, and compare raw bytes before and after. Operations
 * that do not fit return 0 or a null image and leave the target as it was, which is why many tests
 * take a copy of the pixels first.
 */
#include "remotedisplay/BitmapImage.h"
#include "remotedisplay/BitmapImageUtil.h"

#include "ExpectThrow.h"
#include "TestSupport.h"

#include "base/Primitive.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace RemoteDisplay;
using namespace RemoteDisplayTest;
using Base::SmartPtr;

namespace {

// The fixed start of an image record: three DWORDs, 12 bytes, in the order width, height, depth.
Bytes Header(DWORD width, DWORD height, DWORD depth) {
    return Written([&](Base::Stream* s) {
        Base::WritePrimitive(s, width);
        Base::WritePrimitive(s, height);
        Base::WritePrimitive(s, depth);
    });
}

// The first argument is taken by value, so the append works on a copy and the caller's bytes stay
// as they are.
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The byte count that stands between header and pixels in the depth 8 and depth 32 cases. The
// packed cases of depth 2 and 4 go straight from header to pixels.
Bytes Count(DWORD n) {
    return Written([&](Base::Stream* s) { Base::WritePrimitive(s, n); });
}

// All four edges are inclusive: Rect(2, 1, 5, 2) covers 4 columns and 2 rows, and Rect(0, 0, 0, 0)
// is one pixel.
SmartPtr<CDisplayRect> Rect(LONG l, LONG t, LONG r, LONG b) { return new CDisplayRect(l, t, r, b); }

} // namespace

TEST(BitmapImage, ConstructorChecksItsArguments) {
    EXPECT_TRUE(Throws<Base::ArgumentOutOfRangeException>(
        [] { CBitmapImage(0, 1, 32, new Base::ByteArray(4)); }, u"width, height, and bitsPerPixel cannot be 0"));
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([] { CBitmapImage(1, 1, 32, nullptr); },
                                                    u"Argument buffer is NULL"));
    // Rows of 3 one-byte pixels take 4 bytes, so two rows need 8. The 6 bytes given would fit only
    // without padding.
    EXPECT_TRUE(Throws<Base::InvalidArgumentException>(
        [] { CBitmapImage(3, 2, 8, new Base::ByteArray(6)); },
        u"buffer length is wrong for the given width, height, and bitsPerPixel"));
    // Depth 8, width 3: rows round up to 4 bytes.
    EXPECT_EQ(CBitmapImage::GetStride(3, 8), 4u);
    // Depth 15 uses two bytes a pixel, and 20 is already a multiple of 4. Depth 4 takes a whole
    // byte per pixel in memory, so 5 pixels round up to 8.
    EXPECT_EQ(CBitmapImage::GetStride(10, 15), 20u);
    EXPECT_EQ(CBitmapImage::GetStride(5, 4), 8u);
    // The result, 4,294,705,156, lies just below 2^32, so the size of an image with both sides at
    // 32767 still fits a DWORD count.
    EXPECT_EQ(CBitmapImage::GetBufferSize(32767, 32767, 32), 32767ull * 32767 * 4);
}

// What the peer sends is refused unless it describes a sound image whose bytes have
// all arrived; nothing is allocated for bytes that are not there, and a refused read
// leaves the image as it was.
TEST(BitmapImage, ReaderRefusesUnsoundImages) {
    // Most cases differ from a readable record in one respect. For 3 x 2 at depth 8 the count must
    // be exactly 8, so 6 and 12 are refused, and so is a count of 8 with 7 bytes behind it. Width
    // 32768 has all its bytes and fails on the width alone. Five pixels of 2 bits take 10 bits, so
    // two packed rows need more than the 2 bytes supplied.
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"depth 1", Concat(Header(8, 1, 1), Bytes(4, 0))},
        {"depth 24", Concat(Header(1, 1, 24), Concat(Count(4), Bytes(4, 0)))},
        {"depth 0", Concat(Header(1, 1, 0), Concat(Count(4), Bytes(4, 0)))},
        {"width 0", Concat(Header(0, 1, 32), Count(0))},
        {"height 0", Concat(Header(1, 0, 32), Count(0))},
        {"width 32768", Concat(Header(32768, 1, 8), Concat(Count(32768), Bytes(32768, 0)))},
        {"count below the rows", Concat(Header(3, 2, 8), Concat(Count(6), Bytes(8, 0)))},
        {"count above the rows", Concat(Header(3, 2, 8), Concat(Count(12), Bytes(12, 0)))},
        {"count the bytes cannot back", Concat(Header(32767, 32767, 32), Count(4294705156u))},
        {"pixels missing", Concat(Header(3, 2, 8), Concat(Count(8), Bytes(7, 0)))},
        {"huge packed image from a few bytes", Concat(Header(32767, 32767, 4), Bytes(64, 0))},
        {"packed row missing", Concat(Header(5, 2, 2), Bytes(2, 0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The image starts with known contents of another size than the records describe, so a
        // reader that stored the size or depth before checking the rest would be noticed.
        SmartPtr<CBitmapImage> image = MakeImage(2, 1, 32, [](unsigned x, unsigned) { return x + 7; });
        Bytes before = Pixels(image);
        EXPECT_EQ(image->Deserialize(Reader(c.bytes).get()), 0);
        EXPECT_EQ(image->get_Width(), 2u);
        EXPECT_EQ(image->get_BitsPerPixel(), 32u);
        EXPECT_EQ(Pixels(image), before);
    }
    SmartPtr<CBitmapImage> image = new CBitmapImage();
    // Eleven bytes end inside the third DWORD of the header. A header cut short throws, unlike a
    // complete header that describes a bad image, which makes Deserialize return 0.
    EXPECT_TRUE(Throws<Base::IOException>([&] { image->Deserialize(Reader(Bytes(11, 0)).get()); },
                                          u"ReadPrimitive failed"));
}

TEST(BitmapImage, DepthWithoutWireFormWritesOnlyTheHeader) {
    // Depth 1 is allowed in memory but cannot be sent. Serialize finds that out after the header
    // has gone into the stream, so a caller that gets 0 must count on 12 bytes already written.
    SmartPtr<CBitmapImage> image = MakeImage(8, 1, 1, [](unsigned, unsigned) { return 1; });
    Bytes bytes = Written([&](Base::Stream* s) { EXPECT_EQ(image->Serialize(s), 0); });
    EXPECT_EQ(bytes, Header(8, 1, 1));
}

TEST(BitmapImage, RectangleContainment) {
    SmartPtr<CBitmapImage> image = MakeImage(10, 5, 32, [](unsigned, unsigned) { return 0; });
    // For a 10 x 5 image the last valid right edge is 9 and the last valid bottom edge is 4.
    // Inverted rectangles such as left 5, right 4 are not contained, and the INT32_MIN to
    // INT32_MAX case has a width that does not fit 32 bits.
    struct Case {
        LONG l, t, r, b;
        int contained;
    } cases[] = {
        {0, 0, 9, 4, 1}, {0, 0, 10, 4, 0}, {9, 4, 9, 4, 1}, {0, 0, 9, 5, 0},  {5, 0, 4, 0, 0},
        {0, 3, 0, 2, 0}, {-1, 0, 3, 3, 0}, {0, -1, 3, 3, 0}, {INT32_MIN, 0, INT32_MAX, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(image->IsRectContained(Rect(c.l, c.t, c.r, c.b)), c.contained) << c.l << "," << c.t << "," << c.r << "," << c.b;
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([&] { image->IsRectContained(nullptr); }, u"Argument r is NULL"));
}

// Depth 15, width 10: a rectangle from column 2 to 5 copies 8 bytes a row starting 4
// bytes into each row.
TEST(BitmapImage, SubImageCopyAndPaste) {
    SmartPtr<CBitmapImage> image = MakeImage(10, 3, 15, [](unsigned x, unsigned y) { return y * 100 + x; });
    SmartPtr<CBitmapImage> part = image->CopySubImage(Rect(2, 1, 5, 2));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->get_Width(), 4u);
    EXPECT_EQ(part->get_Height(), 2u);
    EXPECT_EQ(part->get_BitsPerPixel(), 15u);
    const unsigned char* source = image->get_Buffer()->get_Data();
    // A row of 10 two-byte pixels takes 20 bytes, so row 1 starts at 20 and column 2 lies 4 bytes
    // further on. The part has rows of 8 bytes, which puts its second row at offset 8.
    EXPECT_EQ(std::memcmp(part->get_Buffer()->get_Data(), source + 20 + 4, 8), 0);
    EXPECT_EQ(std::memcmp(part->get_Buffer()->get_Data() + 8, source + 40 + 4, 8), 0);

    // Right edge 10 is one past the last column. The copy is refused as a whole and not clipped.
    EXPECT_FALSE(image->CopySubImage(Rect(2, 1, 10, 2)));

    SmartPtr<CBitmapImage> target = MakeImage(10, 3, 15, [](unsigned, unsigned) { return 0; });
    // Columns 6 to 9 and rows 0 to 1 match the 4 x 2 part exactly and end at the image's right
    // edge.
    EXPECT_EQ(target->PasteImage(Rect(6, 0, 9, 1), part), 1);
    EXPECT_EQ(std::memcmp(target->PixelAt(6, 0), part->get_Buffer()->get_Data(), 8), 0);
    EXPECT_EQ(std::memcmp(target->PixelAt(6, 1), part->get_Buffer()->get_Data() + 8, 8), 0);
}

// An image that does not fit the rectangle (size, depth, position) is never written.
TEST(BitmapImage, PasteAndXORRefuseWhatDoesNotFit) {
    SmartPtr<CBitmapImage> target = MakeImage(6, 4, 16, [](unsigned x, unsigned y) { return x * 3 + y; });
    Bytes before = Pixels(target);
    SmartPtr<CBitmapImage> piece = MakeImage(2, 2, 16, [](unsigned, unsigned) { return 0xFFFF; });
    SmartPtr<CBitmapImage> deeper = MakeImage(2, 2, 32, [](unsigned, unsigned) { return 0xFFFF; });
    // Each case goes through both PasteImage and XORRect, since the two must refuse the same
    // things. Null arguments return 0 here, while IsRectContained throws for a null rectangle.
    struct Case {
        const char* name;
        SmartPtr<CDisplayRect> rect;
        SmartPtr<CBitmapImage> image;
    } cases[] = {
        {"rectangle wider than the image", Rect(0, 0, 2, 1), piece},
        {"rectangle outside", Rect(5, 3, 6, 4), piece},
        {"negative corner", Rect(-1, 0, 0, 1), piece},
        {"other depth", Rect(0, 0, 1, 1), deeper},
        {"empty image", Rect(0, 0, 1, 1), new CBitmapImage()},
        {"null image", Rect(0, 0, 1, 1), nullptr},
        {"null rectangle", nullptr, piece},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(target->PasteImage(c.rect, c.image), 0);
        EXPECT_EQ(target->XORRect(c.rect, c.image), 0);
        EXPECT_EQ(Pixels(target), before);
    }
    // XOR with the same piece twice restores every pixel, so the final comparison also proves that
    // nothing outside the rectangle was touched. The rectangle is the bottom right corner of the 6
    // x 4 target.
    EXPECT_EQ(target->XORRect(Rect(4, 2, 5, 3), piece), 1);
    EXPECT_EQ(target->XORRect(Rect(4, 2, 5, 3), piece), 1);
    EXPECT_EQ(Pixels(target), before);
}

TEST(BitmapImage, XORImagesAndZeroTest) {
    SmartPtr<CBitmapImage> a = MakeImage(7, 3, 32, [](unsigned x, unsigned y) { return x * 0x010203 + y; });
    SmartPtr<CBitmapImage> b = MakeImage(7, 3, 32, [](unsigned x, unsigned y) { return x * 0x010203 + y; });
    // Starting from -1, a value neither outcome uses, shows that XORImages really sets the flag.
    int unchanged = -1;
    SmartPtr<CBitmapImage> diff = CBitmapImageUtil::XORImages(a, b, unchanged);
    ASSERT_TRUE(diff);
    EXPECT_EQ(unchanged, 1);
    EXPECT_EQ(Pixels(diff), Bytes(Pixels(a).size(), 0));
    EXPECT_EQ(diff->IsRectZero(Rect(0, 0, 6, 2)), 1);

    // Only the top byte of the last pixel changes. It counts as a difference like any other byte,
    // although it holds no colour in a 32-bit pixel.
    b->PixelAt(6, 2)[3] = 0x80;
    diff = CBitmapImageUtil::XORImages(a, b, unchanged);
    EXPECT_EQ(unchanged, 0);
    EXPECT_EQ(diff->IsRectZero(Rect(0, 0, 6, 2)), 0);
    // Columns 0 to 5 leave out the changed column 6, so this part is zero. Right edge 7 lies
    // outside the image, and such a rectangle is reported as not zero.
    EXPECT_EQ(diff->IsRectZero(Rect(0, 0, 5, 2)), 1);
    EXPECT_EQ(diff->IsRectZero(Rect(0, 0, 7, 2)), 0);

    // The result covers just the rectangle, columns 5 to 6 and rows 1 to 2, so the changed pixel
    // (6, 2) appears at (1, 1) in it.
    SmartPtr<CBitmapImage> part = CBitmapImageUtil::XORImages(a, b, Rect(5, 1, 6, 2));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->get_Width(), 2u);
    EXPECT_EQ(part->PixelAt(1, 1)[3], 0x80);
    EXPECT_EQ(part->IsRectZero(Rect(0, 0, 1, 0)), 1);
    // Applying the diff to the old pixels gives the new ones.
    EXPECT_EQ(a->XORRect(Rect(5, 1, 6, 2), part), 1);
    EXPECT_EQ(Pixels(a), Pixels(b));

    // Images of unequal size and rectangles outside them give a null image, whereas a null input
    // throws and names the argument.
    SmartPtr<CBitmapImage> other = MakeImage(7, 2, 32, [](unsigned, unsigned) { return 0; });
    EXPECT_FALSE(CBitmapImageUtil::XORImages(a, other, unchanged));
    EXPECT_FALSE(CBitmapImageUtil::XORImages(a, b, Rect(0, 0, 7, 0)));
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([&] { CBitmapImageUtil::XORImages(nullptr, b, unchanged); },
                                                    u"Argument img1 is NULL"));
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([&] { CBitmapImageUtil::XORImages(a, nullptr, unchanged); },
                                                    u"Argument img2 is NULL"));
}
