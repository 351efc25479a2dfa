#pragma once
#include "base/WinTypes.h"

namespace RemoteDisplay {

// The Windows virtual-key code of a key the window toolkit reports (a Qt::Key value),
// as the key sits on a US keyboard: a shifted symbol names the key it is on ('!' is
// the 1 key, ':' the ';' key), so that a key's press and release give the same code
// whether or not Shift changed in between, and the captured side's own layout makes
// the text. The keypad's keys have codes of their own.
class CVirtualKeyTable {
public:
    // 0 for a key without a virtual key.
    static WORD FromQtKey(int qtKey, bool keypad);
};

} // namespace RemoteDisplay
