/*
 * Builds the XOR difference of two equally sized images as a new image, either over their whole
 * buffers or over one rectangle. Both forms reject null arguments before they compare sizes, and
 * write only to a fresh buffer. Passing such a difference to CBitmapImage::XORRect turns the
 * pixels of either input into those of the other.
 */
#include "remotedisplay/BitmapImageUtil.h"

#include "base/Exception.h"
#include "remotedisplay/BitLogic.h"

#include <cstring>

namespace RemoteDisplay {

namespace {

void CheckImages(const Base::SmartPtr<CBitmapImage>& img1, const Base::SmartPtr<CBitmapImage>& img2) {
    if (img1.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument img1 is NULL");
    if (img2.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument img2 is NULL");
}

} // namespace

Base::SmartPtr<CBitmapImage> CBitmapImageUtil::XORImages(const Base::SmartPtr<CBitmapImage>& img1,
                                                         const Base::SmartPtr<CBitmapImage>& img2, int& unchanged) {
    CheckImages(img1, img2);
    // Two default-constructed images count as the same size, so the width test is needed to keep
    // the CBitmapImage constructor below from throwing. On this path unchanged is not written.
    if (!img1->IsSameSize(img2) || img1->get_Width() == 0)
        return nullptr;
    unsigned length = img1->get_Buffer()->get_Length();
    Base::SmartPtr<Base::ByteArray> buffer = new Base::ByteArray(length);
    // Row padding is compared along with the pixels, so images that differ only there do not count
    // as unchanged.
    CBitLogic::GetInstance()->XORAndCompare(img1->get_Buffer()->get_Data(), img2->get_Buffer()->get_Data(),
                                            buffer->get_Data(), length, unchanged);
    return new CBitmapImage(img1->get_Width(), img1->get_Height(), img1->get_BitsPerPixel(), buffer);
}

Base::SmartPtr<CBitmapImage> CBitmapImageUtil::XORImages(const Base::SmartPtr<CBitmapImage>& img1,
                                                         const Base::SmartPtr<CBitmapImage>& img2,
                                                         const Base::SmartPtr<CDisplayRect>& rect) {
    CheckImages(img1, img2);
    if (rect.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument rect is NULL");
    // No separate width test is needed here, because an empty image contains no rectangle.
    if (!img1->IsSameSize(img2) || !img1->IsRectContained(rect))
        return nullptr;
    unsigned width = static_cast<unsigned>(rect->GetWidth());
    unsigned height = static_cast<unsigned>(rect->GetHeight());
    unsigned depth = img1->get_BitsPerPixel();
    unsigned stride = static_cast<unsigned>(CBitmapImage::GetStride(width, depth));
    Base::SmartPtr<Base::ByteArray> buffer = new Base::ByteArray(stride * height);
    unsigned length = img1->RowLength(*rect);
    for (unsigned y = 0; y < height; ++y) {
        LONG row = rect->get_Top() + static_cast<LONG>(y);
        unsigned char* out = buffer->get_Data() + static_cast<std::size_t>(y) * stride;
        CBitLogic::GetInstance()->XOR(img1->PixelAt(rect->get_Left(), row), img2->PixelAt(rect->get_Left(), row),
                                      out, length);
        // Three pixels at depth 16 fill 6 of the 8 bytes in a row, which leaves 2 to clear.
        std::memset(out + length, 0, stride - length);
    }
    return new CBitmapImage(width, height, depth, buffer);
}

} // namespace RemoteDisplay
