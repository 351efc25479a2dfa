/*
 * Makes a reference picture without the capture code: xwd's dump is parsed and repacked into a
 * CBitmapImage, which SameBytes compares with another image. A dump that is too short or in
 * another pixel format gives null, and null equals nothing.
 */
#pragma once
// The outside oracle of the capture tests: the root window as xwd dumps it.
#include "XvfbServer.h"
#include "remotedisplay/BitmapImage.h"

#include <cstring>
#include <string>

namespace RemoteDisplayX11Test {

using RemoteDisplay::CBitmapImage;

// The root window as xwd writes it, turned into our 32-bit pixel form.
inline Base::SmartPtr<CBitmapImage> XwdRoot() {
    std::string dump = RunTool("xwd -root -silent");
    // The header consists of big-endian 32-bit words; i counts words, so field(4) reads bytes 16
    // to 19.
    auto field = [&](int i) {
        const auto* p = reinterpret_cast<const unsigned char*>(dump.data()) + 4 * i;
        return (DWORD(p[0]) << 24) | (DWORD(p[1]) << 16) | (DWORD(p[2]) << 8) | p[3];
    };
    // Must precede the header reads: the last one, field(19), ends at byte 80.
    if (dump.size() < 100) return nullptr;
    const DWORD headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7),
                bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
    if (bitsPerPixel != 32 || byteOrder != 0) return nullptr;
    const std::size_t start = headerSize + colours * 12;
    Base::SmartPtr<Base::ByteArray> buffer(new Base::ByteArray(width * height * 4));
    for (DWORD y = 0; y < height; ++y)
        for (DWORD x = 0; x < width; ++x) {
            DWORD pixel;
            std::memcpy(&pixel, dump.data() + start + y * bytesPerLine + x * 4, 4);
            // The unused top byte is cleared so that it cannot upset a bytewise comparison.
            pixel &= 0x00FFFFFF;
            std::memcpy(buffer->get_Data() + (y * width + x) * 4, &pixel, 4);
        }
    return new CBitmapImage(width, height, 32, buffer);
}

inline bool SameBytes(const Base::SmartPtr<CBitmapImage>& a, const Base::SmartPtr<CBitmapImage>& b) {
    return a && b && a->IsSameSize(b) &&
           std::memcmp(a->get_Buffer()->get_Data(), b->get_Buffer()->get_Data(), a->get_Buffer()->get_Length()) == 0;
}

} // namespace RemoteDisplayX11Test
