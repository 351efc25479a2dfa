#pragma once
#include "remotedisplay/VirtualKeyLayout.h"

struct _XDisplay;

namespace RemoteDisplay {

// Reads the virtual keys of an X display's keyboard: each key's place (its XKB key name)
// and its first symbol in the first group, as the X server's keymap has them now. Used
// by the viewer for the keys the user presses and by the captured side for the keys it
// injects, so that both sides assign virtual keys by one rule.
class CX11KeyboardLayout {
public:
    // The layout of the display's keyboard; an empty one (no key has a virtual key)
    // when the display is null or its server cannot describe its keyboard. One round
    // trip for the symbols and one for the key names.
    static CVirtualKeyLayout Read(_XDisplay* display);
};

} // namespace RemoteDisplay
