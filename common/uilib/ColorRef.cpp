/*
 * Unpacks a COLORREF into Qt's colour, red from the lowest byte: 0x00FF8000 gives (0, 128, 255).
 */
#include "uilib/ColorRef.h"

namespace UILib {

QColor ToQColor(COLORREF color) {
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF), static_cast<int>((color >> 16) & 0xFF));
}

} // namespace UILib
