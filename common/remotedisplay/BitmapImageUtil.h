#pragma once
#include "base/SmartPtr.h"
#include "remotedisplay/BitmapImage.h"
#include "remotedisplay/DisplayRect.h"

namespace RemoteDisplay {

// XOR diffs of two images, the form in which screen changes travel: the receiver
// XORs a diff into its old pixels and gets the new ones.
class CBitmapImageUtil {
public:
    // A new image of the same size and depth holding img1 XOR img2 over the whole
    // buffer; unchanged = 1 when every result byte is 0, else 0. Null when the images
    // differ in size. Null arguments throw ArgumentNullException "Argument img1 is
    // NULL" or "Argument img2 is NULL".
    static Base::SmartPtr<CBitmapImage> XORImages(const Base::SmartPtr<CBitmapImage>& img1,
                                                  const Base::SmartPtr<CBitmapImage>& img2, int& unchanged);
    // A new image of the rectangle's size and img1's depth holding img1 XOR img2 over
    // the rectangle; null when the images differ in size or the rectangle is not in
    // them. The same argument messages, and "Argument rect is NULL".
    static Base::SmartPtr<CBitmapImage> XORImages(const Base::SmartPtr<CBitmapImage>& img1,
                                                  const Base::SmartPtr<CBitmapImage>& img2,
                                                  const Base::SmartPtr<CDisplayRect>& rect);
};

} // namespace RemoteDisplay
