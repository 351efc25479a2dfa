/*
 * Fills a rectangle of a monitor's image with one colour. The colour travels as a 32-bit value
 * whatever the monitor's depth, and Apply converts it to the image's own pixel form.
 */
#include "remotedisplay/SolidRectChange.h"

#include "base/Exception.h"
#include "base/Primitive.h"
#include "remotedisplay/BitmapConverter.h"
#include "remotedisplay/MonitorState.h"

#include <cstring>

namespace RemoteDisplay {

CSolidRectChange::CSolidRectChange(Base::SmartPtr<CDisplayRect> rect, DWORD colour) : rect_(rect), colour_(colour) {
    if (rect_.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument rect is NULL");
}

int CSolidRectChange::Apply(const Base::SmartPtr<CMonitorState>& monitorState) {
    if (monitorState.IsNull())
        return 0;
    Base::SmartPtr<CBitmapImage> image = monitorState->get_Image();
    if (!image->IsRectContained(rect_))
        return 0;
    unsigned depth = image->get_BitsPerPixel();
    unsigned bytes = CBitmapImage::GetBytesPerPixel(depth);
    // Converted once before the loops, as every pixel gets the same value; at depth 32 the colour
    // is used as it came.
    DWORD pixel = depth == 32 ? colour_ : CBitmapConverter::FromRgb32(depth, colour_);
    unsigned char value[4];
    std::memcpy(value, &pixel, 4);
    for (LONG y = rect_->get_Top(); y <= rect_->get_Bottom(); ++y) {
        unsigned char* p = image->PixelAt(rect_->get_Left(), y);
        // Pixels are copied bytewise because their addresses need not be aligned for a DWORD. For
        // a 2-byte pixel the first two bytes of value are used, which hold the low half on a
        // little-endian machine.
        for (INT64 x = 0; x < rect_->GetWidth(); ++x, p += bytes)
            std::memcpy(p, value, bytes < 4 ? bytes : 4);
    }
    return 1;
}

int CSolidRectChange::Serialize(Base::Stream* s) {
    rect_->Serialize(s);
    Base::WritePrimitive(s, colour_);
    return 1;
}

// The rectangle must be read in its own statement before the colour, matching the order in which
// Serialize writes them.
Base::SmartPtr<CSolidRectChange> CSolidRectChange::Deserialize(Base::Stream* s) {
    Base::SmartPtr<CDisplayRect> rect = CDisplayRect::Deserialize(s);
    DWORD colour = 0;
    Base::ReadPrimitive(s, colour);
    return new CSolidRectChange(rect, colour);
}

} // namespace RemoteDisplay
