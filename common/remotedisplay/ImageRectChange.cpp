/*
 * Shared part of the records that carry a rectangle and its pixels: it insists on both at
 * construction and moves them over the stream in one fixed order.
 */
#include "remotedisplay/ImageRectChange.h"

#include "base/Exception.h"

namespace RemoteDisplay {

CImageRectChange::CImageRectChange(Base::SmartPtr<CDisplayRect> rect, Base::SmartPtr<CBitmapImage> image,
                                   const char16_t* imageMessage)
    : rect_(rect), image_(image) {
    if (rect_.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument rect is NULL");
    if (image_.IsNull())
        Base::Throw<Base::ArgumentNullException>(imageMessage);
}

int CImageRectChange::Serialize(Base::Stream* s) {
    rect_->Serialize(s);
    return image_->Serialize(s);
}

// Both outputs are set even when the image is refused, so a caller must test the result before
// building a record from them.
bool CImageRectChange::ReadBody(Base::Stream* s, Base::SmartPtr<CDisplayRect>& rect,
                                Base::SmartPtr<CBitmapImage>& image) {
    rect = CDisplayRect::Deserialize(s);
    image = new CBitmapImage();
    return image->Deserialize(s) != 0;
}

} // namespace RemoteDisplay
