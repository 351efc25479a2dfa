/*
 * Lists the key code, name and first symbol of each key through XKB and builds a CVirtualKeyLayout
 * from that list.
 */
#include "x11/X11KeyboardLayout.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstring>
#include <vector>

namespace RemoteDisplay {

CVirtualKeyLayout CX11KeyboardLayout::Read(_XDisplay* display) {
    if (!display) return {};
    XkbDescPtr keyboard = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!keyboard) return {};
    std::vector<CVirtualKeyLayout::Key> keys;
    if (XkbGetNames(display, XkbKeyNamesMask, keyboard) == Success && keyboard->names && keyboard->names->keys &&
        keyboard->map) {
        for (int keycode = keyboard->min_key_code; keycode <= keyboard->max_key_code; ++keycode) {
            const char* name = keyboard->names->keys[keycode].name;
            // A key without groups or levels has no entry to read, so it is listed with NoSymbol
            // and its name alone.
            const KeySym symbol = XkbKeyNumGroups(keyboard, keycode) > 0 && XkbKeyGroupWidth(keyboard, keycode, 0) > 0
                                      ? XkbKeySymEntry(keyboard, keycode, 0, 0)
                                      : NoSymbol;
            // A four-character XKB name fills its field with no terminator, hence the bounded
            // length.
            keys.push_back({static_cast<unsigned>(keycode), std::string(name, strnlen(name, XkbKeyNameLength)),
                            static_cast<unsigned long>(symbol)});
        }
    }
    // Also reached when the names could not be read; the list is then empty.
    XkbFreeKeyboard(keyboard, XkbAllComponentsMask, True);
    return CVirtualKeyLayout(keys);
}

} // namespace RemoteDisplay
