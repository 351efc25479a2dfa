#pragma once
// Colours as the styles give them: COLORREF values 0x00BBGGRR.
#include "base/WinTypes.h"

#include <QColor>

using COLORREF = DWORD;

namespace UILib {

constexpr COLORREF MakeColorRef(BYTE red, BYTE green, BYTE blue) {
    return static_cast<COLORREF>(red) | (static_cast<COLORREF>(green) << 8) | (static_cast<COLORREF>(blue) << 16);
}

// The one conversion of a COLORREF to Qt's colour (the top byte is ignored).
QColor ToQColor(COLORREF color);

} // namespace UILib
