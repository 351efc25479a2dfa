#pragma once
#include "base/WinTypes.h"

#include <map>
#include <string>
#include <vector>

namespace RemoteDisplay {

// The virtual keys of one keyboard layout, both ways: the viewer turns a key the user
// pressed into the virtual key that travels, the captured side turns a virtual key into
// the key of its own layout, which then makes the character. Assigned the way a desktop
// keyboard layout assigns them:
// - a key whose first symbol is a letter A to Z is that letter's virtual key, wherever it
//   sits (the German Z, the French A and M);
// - every other key is the virtual key of its place on a US keyboard (the French 2/é key
//   is the 2 key, the German ü and ß keys the US [ and - keys, AltGr the right Alt key);
// - a key that shifts to the third level (ISO_Level3_Shift) is AltGr, the right Alt key,
//   wherever it sits (the <LVL3> key, a key an option made AltGr);
// - a key that sits where the US keyboard has a letter but makes none (the French ,
//   key) takes the place's letter when no key of the layout types that letter, and
//   otherwise a virtual key freed by a letter that moved to another place (the US ; key,
//   where the French M sits): the keys in order of their place, the freed virtual keys
//   in order of their value.
// The same layout on both sides thus gives every key back as itself. Several keys may
// share a virtual key (the keypad's Enter is Return); the key of the lowest key code is
// the one a virtual key gives back, but for AltGr, which gives back the key at the right
// Alt key's place when there is one.
class CVirtualKeyLayout {
public:
    struct Key {
        unsigned keycode;  // the keyboard's own number of the key
        std::string place; // the key's place on the keyboard, an XKB key name ("AE02", "RALT")
        unsigned long symbol; // the key's first symbol (an X keysym), 0 when none
    };

    CVirtualKeyLayout() = default;
    explicit CVirtualKeyLayout(const std::vector<Key>& keys);

    // The virtual key of a key code; 0 when the key has none.
    WORD VirtualKeyOf(unsigned keycode) const;
    // The key code that makes a virtual key; 0 when the layout has no key for it.
    unsigned KeycodeOf(WORD virtualKey) const;
    // The virtual key of a place on a US keyboard (an XKB key name); 0 for an unknown place.
    static WORD VirtualKeyOfPlace(const std::string& place);

private:
    void Assign(unsigned keycode, WORD virtualKey);

    std::map<unsigned, WORD> virtualKeys_;
    std::map<WORD, unsigned> keycodes_;
};

} // namespace RemoteDisplay
