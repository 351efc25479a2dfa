#pragma once
#include "base/SmartPtr.h"
#include "remotedisplay/BitmapImage.h"

namespace RemoteDisplay {

// Converts pixels between 32 bits and the smaller depths the wire carries:
//   32: blue bits 0-7, green 8-15, red 16-23;   16: RGB565;   15: RGB555;
//    8: RGB332;   4: grey 0..15;   2: grey 0..3 (one byte per pixel for 4 and 2).
// Supported pairs: 2, 4, 8, 15 and 16 to 32, and 32 to 2, 4, 8, 15, 16 and 32; every
// other pair, and a destination of another width or height, is refused and leaves the
// destination unwritten.
class CBitmapConverter {
public:
    // A new image of src's size in the given depth, or null when refused. A null src
    // throws ArgumentNullException "Argument src is NULL".
    static Base::SmartPtr<CBitmapImage> ConvertImageDepth(const Base::SmartPtr<CBitmapImage>& src,
                                                          unsigned bitsPerPixel);
    // Converts src into dest (dest's depth and buffer); 1 or 0. Null arguments throw
    // ArgumentNullException "Argument src is NULL" or "Argument dest is NULL".
    static int ConvertImageDepth(const Base::SmartPtr<CBitmapImage>& src, const Base::SmartPtr<CBitmapImage>& dest);
    // The same from raw rows of the given depth and stride (a mapped surface). A null
    // dest throws ArgumentNullException "Argument dest is NULL"; null bits are refused.
    static int ConvertImageDepth(unsigned width, unsigned height, unsigned bitsPerPixel, unsigned stride,
                                 const unsigned char* bits, const Base::SmartPtr<CBitmapImage>& dest);

    // One pixel, by the rules above (exposed for the rule table's tests).
    static DWORD ToRgb32(unsigned fromDepth, DWORD pixel);
    static DWORD FromRgb32(unsigned toDepth, DWORD pixel);
};

} // namespace RemoteDisplay
