/*
 * Runs CBitmapConverter through its single-pixel functions, its whole-image overloads and its
 * raw-row overload. Expected colours come from OracleCases, whose names carry the direction, depth
 * and pixel and whose bytes carry the answer. Images are built by MakeImage and read back through
 * ReadPixel or Pixels. The later tests fix what survives a trip through 16 bits and how a
 * conversion is turned down: a null image or 0 for an unfit request, an exception for a null
 * argument.
 */
#include "remotedisplay/BitmapConverter.h"

#include "ExpectThrow.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace RemoteDisplay;
using namespace RemoteDisplayTest;
using Base::SmartPtr;

namespace {

// Copies the first four bytes in host byte order. The length is not checked, so b must hold at
// least four bytes.
DWORD Value(const Bytes& b) {
    DWORD v = 0;
    std::memcpy(&v, b.data(), 4);
    return v;
}

// Builds the pixel from its bytes with the lowest address as the least significant byte: a 16-bit
// pixel stored as 34 12 reads as 0x1234.
unsigned ReadPixel(const SmartPtr<CBitmapImage>& image, unsigned x, unsigned y) {
    unsigned per = CBitmapImage::GetBytesPerPixel(image->get_BitsPerPixel());
    const unsigned char* p = image->PixelAt(static_cast<LONG>(x), static_cast<LONG>(y));
    unsigned v = 0;
    for (unsigned k = 0; k < per; ++k) v |= static_cast<unsigned>(p[k]) << (8 * k);
    return v;
}

} // namespace

// Every rule of the colour table against the oracle's own working of it: all pixels of
// depths 2, 4 and 8, samples of 15 and 16, and a set of colours down from 32 bits;
// each through a whole image as well as one pixel at a time.
TEST(BitmapConverter, RuleTableMatchesOracle) {
    int checked = 0;
    for (const auto& [name, bytes] : OracleCases()) {
        unsigned depth = 0, pixel = 0;
        // sscanf returns the number of fields it converted, so 2 means that the prefix and both
        // numbers matched. "to32_8_1f" gives depth 8 and pixel 0x1F; the second pattern is tried
        // only when the first fails.
        bool up = std::sscanf(name.c_str(), "to32_%u_%x", &depth, &pixel) == 2;
        bool down = !up && std::sscanf(name.c_str(), "from32_%u_%x", &depth, &pixel) == 2;
        if (!up && !down) continue;
        SCOPED_TRACE(name);
        DWORD expected = Value(bytes);
        EXPECT_EQ(up ? CBitmapConverter::ToRgb32(depth, pixel) : CBitmapConverter::FromRgb32(depth, pixel), expected);
        // Three pixels in an odd width, so rows carry padding.
        SmartPtr<CBitmapImage> src = MakeImage(3, 2, up ? depth : 32, [&](unsigned, unsigned) { return pixel; });
        SmartPtr<CBitmapImage> out = CBitmapConverter::ConvertImageDepth(src, up ? 32 : depth);
        ASSERT_TRUE(out);
        // The last pixel of the second row is read because a wrong stride would shift it, which
        // pixel (0, 0) would not show.
        EXPECT_EQ(ReadPixel(out, 2, 1), expected);
        ++checked;
    }
    // Names that match neither pattern are skipped, so without this floor an empty or renamed
    // oracle list would pass with nothing compared.
    EXPECT_GT(checked, 500);
}

// Going down to 16 bits keeps 5 bits of red, 6 of green and 5 of blue, and coming back fills the
// lost low bits and the top byte with zero. Pixel (1, 0) starts as 0xFF3F1D27 and returns as
// 0x00381C20, which is what the mask 0x00F8FCF8 leaves.
TEST(BitmapConverter, RoundTripThroughSixteenBitsKeepsTheTopBits) {
    SmartPtr<CBitmapImage> src = MakeImage(5, 3, 32, [](unsigned x, unsigned y) { return 0xFF000000u | (x * 0x3F1D27u + y * 0x0B0B0Bu); });
    SmartPtr<CBitmapImage> small = CBitmapConverter::ConvertImageDepth(src, 16);
    SmartPtr<CBitmapImage> back = CBitmapConverter::ConvertImageDepth(small, 32);
    ASSERT_TRUE(back);
    for (unsigned y = 0; y < 3; ++y)
        for (unsigned x = 0; x < 5; ++x)
            EXPECT_EQ(ReadPixel(back, x, y), ReadPixel(src, x, y) & 0x00F8FCF8u) << x << "," << y;
}

TEST(BitmapConverter, RefusedConversionsLeaveTheDestination) {
    SmartPtr<CBitmapImage> src16 = MakeImage(4, 2, 16, [](unsigned, unsigned) { return 0x1234; });
    // Equal depths are no general exception: 16 to 16 gives a null image, while 32 to 32 below
    // gives a copy with the same pixels.
    EXPECT_FALSE(CBitmapConverter::ConvertImageDepth(src16, 16));
    EXPECT_FALSE(CBitmapConverter::ConvertImageDepth(src16, 8));
    EXPECT_FALSE(CBitmapConverter::ConvertImageDepth(src16, 24));

    SmartPtr<CBitmapImage> src32 = MakeImage(4, 2, 32, [](unsigned x, unsigned) { return x; });
    SmartPtr<CBitmapImage> copy = CBitmapConverter::ConvertImageDepth(src32, 32);
    ASSERT_TRUE(copy);
    EXPECT_EQ(Pixels(copy), Pixels(src32));

    // A supported pair into a destination of another width or height.
    SmartPtr<CBitmapImage> narrow = MakeImage(3, 2, 16, [](unsigned, unsigned) { return 0xAAAA; });
    SmartPtr<CBitmapImage> shorter = MakeImage(4, 1, 16, [](unsigned, unsigned) { return 0xAAAA; });
    // The overload that takes a destination returns 0 on a size mismatch and must do so before it
    // writes, so the 0xAAAA fill has to survive.
    for (const auto& dest : {narrow, shorter}) {
        Bytes before = Pixels(dest);
        EXPECT_EQ(CBitmapConverter::ConvertImageDepth(src32, dest), 0);
        EXPECT_EQ(Pixels(dest), before);
    }
    // Raw rows whose stride cannot hold a row, or no rows at all.
    SmartPtr<CBitmapImage> dest = MakeImage(4, 2, 16, [](unsigned, unsigned) { return 0; });
    // Four 32-bit pixels need 16 bytes a row, so stride 12 is refused. Stride 20 is accepted
    // because rows may carry extra bytes, and two such rows stay within the 64 bytes here.
    unsigned char raw[64] = {};
    EXPECT_EQ(CBitmapConverter::ConvertImageDepth(4, 2, 32, 12, raw, dest), 0);
    EXPECT_EQ(CBitmapConverter::ConvertImageDepth(4, 2, 32, 16, nullptr, dest), 0);
    EXPECT_EQ(CBitmapConverter::ConvertImageDepth(4, 2, 32, 20, raw, dest), 1);

    EXPECT_TRUE(Throws<Base::ArgumentNullException>([] { CBitmapConverter::ConvertImageDepth(nullptr, 16); },
                                                    u"Argument src is NULL"));
    // nullptr does not convert to a depth, so this call picks the overload with a destination
    // image.
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([&] { CBitmapConverter::ConvertImageDepth(src32, nullptr); },
                                                    u"Argument dest is NULL"));
}
