/*
 * Scales numbers, rectangles and fonts from 96 DPI to the device pixels of one fixed DPI.
 */
#include "uilib/DpiConverter.h"

#include "uilib/MulDiv.h"

namespace UILib {

CDpiConverter::CDpiConverter(int dpi) : dpi_(dpi > 0 ? dpi : 96) {}

int CDpiConverter::Scale(int value) const { return MulDiv(value, dpi_, 96); }

QRect CDpiConverter::Scale(const RECT& rect) const {
    // RECT's right and bottom are exclusive, QRect's corners inclusive: 0 to 10 at 144 DPI covers
    // pixels 0 to 14.
    return QRect(QPoint(Scale(rect.left), Scale(rect.top)), QPoint(Scale(rect.right) - 1, Scale(rect.bottom) - 1));
}

QFont CDpiConverter::Scale(const QFont& font) const {
    QFont scaled = font;
    // A font set in points has a pixel size of -1, so its point size is scaled instead.
    if (font.pixelSize() > 0)
        scaled.setPixelSize(Scale(font.pixelSize()));
    else
        scaled.setPointSizeF(font.pointSizeF() * dpi_ / 96.0);
    return scaled;
}

} // namespace UILib
