#pragma once
#include "base/WinTypes.h"

#include <vector>

namespace UILib {

// The buttons a message box type shows, which of them is the default and which one
// Escape and the close button answer with (-1: none).
struct MessageBoxButtons {
    struct Button {
        int Id;
        UINT TextId; // string-table entry of the caption
    };
    std::vector<Button> Buttons;
    int DefaultId = -1;
    int CancelId = -1;

    // The set of the low four type bits, with the default moved by MB_DEFBUTTON2..4
    // when that many buttons exist.
    static MessageBoxButtons ForType(UINT type);
    // The standard icon (CSystemIcon id) for the icon bits; 0 for none.
    static int IconForType(UINT type);
};

} // namespace UILib
