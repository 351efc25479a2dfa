/*
 * Changes images and single pixels between 32-bit colour and the smaller depths. The overload that
 * returns an image allocates the target, clears it and hands over to the one taking two images,
 * which unpacks the source into size, depth, stride and bits for the raw-row overload. That last
 * one checks the request and runs the loop, reading, mapping and writing one pixel at a time.
 * Nothing is kept between calls.
 */
#include "remotedisplay/BitmapConverter.h"

#include "base/Exception.h"

#include <cstring>

namespace RemoteDisplay {

namespace {

// One side must be 32, so going from 16 to 8 takes two calls through a 32-bit image. Pixels that
// pass are 1, 2 or 4 bytes wide, the widths ReadPixel and WritePixel handle.
bool IsSupportedPair(unsigned from, unsigned to) {
    auto small = [](unsigned d) { return d == 2 || d == 4 || d == 8 || d == 15 || d == 16; };
    return (small(from) && to == 32) || (from == 32 && (small(to) || to == 32));
}

// The weights add up to 256, so the sum lies in 0..65280 and the shift both scales and quantizes:
// white gives 65280 >> 12 = 15 or 65280 >> 14 = 3.
DWORD Grey(DWORD p, unsigned shift) {
    DWORD red = p >> 16 & 0xFF, green = p >> 8 & 0xFF, blue = p & 0xFF;
    return (77 * red + 150 * green + 29 * blue) >> shift;
}

DWORD ReadPixel(const unsigned char* p, unsigned bytes) {
    if (bytes == 1) return p[0];
    if (bytes == 2) return static_cast<DWORD>(p[0] | p[1] << 8);
    DWORD v;
    std::memcpy(&v, p, 4);
    return v;
}

void WritePixel(unsigned char* p, unsigned bytes, DWORD v) {
    if (bytes == 1) {
        p[0] = static_cast<unsigned char>(v);
    } else if (bytes == 2) {
        p[0] = static_cast<unsigned char>(v);
        p[1] = static_cast<unsigned char>(v >> 8);
    } else {
        std::memcpy(p, &v, 4);
    }
}

} // namespace

DWORD CBitmapConverter::ToRgb32(unsigned fromDepth, DWORD p) {
    switch (fromDepth) {
    // The top grey level is mapped apart, since 3 * 0x404040 would give 0xC0C0C0 rather than
    // white. Level 2 becomes 0x808080, which FromRgb32 turns back into 2.
    case 2: return p == 3 ? 0xFFFFFFFFu : p * 0x404040u;
    case 4: return p == 15 ? 0xFFFFFFFFu : p * 0x101010u;
    case 8:
        // Black and white stay exact. Other values get 0x10 in each channel, a bit FromRgb32 drops
        // at this depth, so 0xE0 becomes 0xF01010 and converts back to 0xE0.
        if (p == 255) return 0xFFFFFFFFu;
        if (p == 0) return 0;
        return ((p & 0xE0) * 65536 + (p & 0x1C) * 2048 + (p & 3) * 64) | 0x101010u;
    case 15: return (p >> 10 & 0x1F) << 19 | (p >> 5 & 0x1F) << 11 | (p & 0x1F) << 3;
    case 16: return (p >> 11 & 0x1F) << 19 | (p >> 5 & 0x3F) << 10 | (p & 0x1F) << 3;
    default: return p;
    }
}

DWORD CBitmapConverter::FromRgb32(unsigned toDepth, DWORD p) {
    switch (toDepth) {
    case 16: return (p >> 8 & 0xF800) | (p >> 5 & 0x07E0) | (p >> 3 & 0x001F);
    case 15: return (p >> 9 & 0x7C00) | (p >> 6 & 0x03E0) | (p >> 3 & 0x001F);
    case 8: return (p >> 16 & 0xE0) | (p >> 11 & 0x1C) | (p >> 6 & 3);
    case 4: return Grey(p, 12);
    case 2: return Grey(p, 14);
    default: return p;
    }
}

Base::SmartPtr<CBitmapImage> CBitmapConverter::ConvertImageDepth(const Base::SmartPtr<CBitmapImage>& src,
                                                                 unsigned bitsPerPixel) {
    if (src.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument src is NULL");
    // A default-constructed image has width 0 and must stop here, as the CBitmapImage constructor
    // throws on a zero size.
    if (src->get_Width() == 0 || !IsSupportedPair(src->get_BitsPerPixel(), bitsPerPixel))
        return nullptr;
    ULONGLONG size = CBitmapImage::GetBufferSize(src->get_Width(), src->get_Height(), bitsPerPixel);
    Base::SmartPtr<CBitmapImage> dest = new CBitmapImage(src->get_Width(), src->get_Height(), bitsPerPixel,
                                                         new Base::ByteArray(static_cast<unsigned>(size)));
    // Row padding is no pixel: clear it so the wire never carries stale heap bytes.
    std::memset(dest->get_Buffer()->get_Data(), 0, dest->get_Buffer()->get_Length());
    return ConvertImageDepth(src, dest) ? dest : nullptr;
}

int CBitmapConverter::ConvertImageDepth(const Base::SmartPtr<CBitmapImage>& src,
                                        const Base::SmartPtr<CBitmapImage>& dest) {
    if (src.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument src is NULL");
    if (dest.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument dest is NULL");
    return ConvertImageDepth(src->get_Width(), src->get_Height(), src->get_BitsPerPixel(), src->GetStride(),
                             src->get_Buffer()->get_Data(), dest);
}

int CBitmapConverter::ConvertImageDepth(unsigned width, unsigned height, unsigned d, unsigned stride,
                                        const unsigned char* bits, const Base::SmartPtr<CBitmapImage>& dest) {
    if (dest.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument dest is NULL");
    unsigned to = dest->get_BitsPerPixel();
    if (bits == nullptr || width == 0 || height == 0 || dest->get_Width() != width || dest->get_Height() != height ||
        (to == d && d != 32) || !IsSupportedPair(d, to))
        return 0;
    // A source row must hold its pixels; a shorter stride would read past each row.
    unsigned fromBytes = CBitmapImage::GetBytesPerPixel(d), toBytes = CBitmapImage::GetBytesPerPixel(to);
    // The product is taken in 64 bits: a width of 0x40000000 at 4 bytes would wrap to 0 in 32 bits
    // and pass.
    if (static_cast<ULONGLONG>(stride) < static_cast<ULONGLONG>(width) * fromBytes)
        return 0;
    unsigned char* out = dest->get_Buffer()->get_Data();
    unsigned outStride = dest->GetStride();
    // At depth 32 a row has no padding, so equal strides mean identical layouts and one copy does.
    // With a wider source stride the loop below runs and FromRgb32 passes the pixels through
    // unchanged.
    if (d == 32 && to == 32 && stride == outStride) {
        std::memcpy(out, bits, static_cast<std::size_t>(height) * stride);
        return 1;
    }
    for (unsigned y = 0; y < height; ++y) {
        const unsigned char* in = bits + static_cast<std::size_t>(y) * stride;
        unsigned char* row = out + static_cast<std::size_t>(y) * outStride;
        for (unsigned x = 0; x < width; ++x) {
            DWORD p = ReadPixel(in + static_cast<std::size_t>(x) * fromBytes, fromBytes);
            WritePixel(row + static_cast<std::size_t>(x) * toBytes, toBytes, d == 32 ? FromRgb32(to, p) : ToRgb32(d, p));
        }
    }
    return 1;
}

} // namespace RemoteDisplay
