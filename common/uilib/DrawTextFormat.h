#pragma once
// DrawText format bits as the button styles give them.
#include "base/WinTypes.h"

namespace UILib {

enum DrawTextBits : UINT {
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_VCENTER = 0x4,
    DT_BOTTOM = 0x8,
    DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20,
    DT_NOPREFIX = 0x800,
};

// Qt's alignment and text flags for a format. Without DT_NOPREFIX an '&' marks the
// next character as a mnemonic and is not drawn.
int ToQtTextFlags(UINT format);

} // namespace UILib
