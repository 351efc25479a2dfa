#pragma once
#include "base/WinTypes.h"

namespace RemoteDisplay {

// The X keysym that a Windows virtual-key code stands for on a US keyboard: letters,
// digits, function keys, navigation and editing keys, modifiers, the keypad and the
// punctuation (OEM) keys, each by its unshifted symbol. The viewer sends keys, not
// characters, so the captured side's own layout turns them into text.
class CVirtualKeyMap {
public:
    // The keysym, or 0 for a virtual key without one.
    static unsigned long ToKeysym(WORD virtualKey);
};

} // namespace RemoteDisplay
