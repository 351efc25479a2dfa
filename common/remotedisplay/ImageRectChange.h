#pragma once
#include "remotedisplay/BitmapImage.h"
#include "remotedisplay/DisplayRect.h"
#include "remotedisplay/MonitorStateChange.h"

namespace RemoteDisplay {

// A monitor record that carries a rectangle and an image of the rectangle's pixels
// (new pixels or an XOR diff). Body: the rectangle, then the image.
class CImageRectChange : public CMonitorStateChange {
public:
    Base::SmartPtr<CDisplayRect> get_Rect() const { return rect_; }
    Base::SmartPtr<CBitmapImage> get_Image() const { return image_; }

    // The image's result: 0 for a depth without wire form.
    int Serialize(Base::Stream* s) override;

protected:
    // Null arguments throw ArgumentNullException "Argument rect is NULL" or
    // "Argument <imageName> is NULL".
    CImageRectChange(Base::SmartPtr<CDisplayRect> rect, Base::SmartPtr<CBitmapImage> image, const char16_t* imageMessage);

    // Reads the rectangle and the image; false when the image is refused.
    static bool ReadBody(Base::Stream* s, Base::SmartPtr<CDisplayRect>& rect, Base::SmartPtr<CBitmapImage>& image);

    Base::SmartPtr<CDisplayRect> rect_;
    Base::SmartPtr<CBitmapImage> image_;
};

} // namespace RemoteDisplay
