/*
 * Translates a virtual-key code to a keysym in two stages: arithmetic for runs of codes that are
 * consecutive on both sides, then a table for the remaining keys.
 */
#include "x11/VirtualKeyMap.h"

#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/keysymdef.h>

namespace RemoteDisplay {

namespace {

struct KeyPair {
    WORD virtualKey;
    unsigned long keysym;
};

// Codes without a side, such as 0x10, map to the left key, just as 0xA0 does. ToKeysym returns the
// first match, so a code must appear here once and stay outside its four ranges, which are tested
// earlier and would hide it.
const KeyPair kSingleKeys[] = {
    {0x08, XK_BackSpace},   {0x09, XK_Tab},          {0x0C, XK_Clear},       {0x0D, XK_Return},
    {0x10, XK_Shift_L},     {0x11, XK_Control_L},    {0x12, XK_Alt_L},       {0x13, XK_Pause},
    {0x14, XK_Caps_Lock},   {0x1B, XK_Escape},       {0x20, XK_space},       {0x21, XK_Prior},
    {0x22, XK_Next},        {0x23, XK_End},          {0x24, XK_Home},        {0x25, XK_Left},
    {0x26, XK_Up},          {0x27, XK_Right},        {0x28, XK_Down},        {0x2C, XK_Print},
    {0x2D, XK_Insert},      {0x2E, XK_Delete},       {0x2F, XK_Help},        {0x5B, XK_Super_L},
    {0x5C, XK_Super_R},     {0x5D, XK_Menu},         {0x6A, XK_KP_Multiply}, {0x6B, XK_KP_Add},
    {0x6C, XK_KP_Separator}, {0x6D, XK_KP_Subtract}, {0x6E, XK_KP_Decimal},  {0x6F, XK_KP_Divide},
    {0x90, XK_Num_Lock},    {0x91, XK_Scroll_Lock},  {0xA0, XK_Shift_L},     {0xA1, XK_Shift_R},
    {0xA2, XK_Control_L},   {0xA3, XK_Control_R},    {0xA4, XK_Alt_L},       {0xA5, XK_Alt_R},
    {0xBA, XK_semicolon},   {0xBB, XK_equal},        {0xBC, XK_comma},       {0xBD, XK_minus},
    {0xBE, XK_period},      {0xBF, XK_slash},        {0xC0, XK_grave},       {0xDB, XK_bracketleft},
    {0xDC, XK_backslash},   {0xDD, XK_bracketright}, {0xDE, XK_apostrophe},  {0xE2, XK_less},
};

} // namespace

unsigned long CVirtualKeyMap::ToKeysym(WORD virtualKey) {
    // Each range adds the distance from its first code: 0x35 gives XK_0 + 5, which is XK_5.
    if (virtualKey >= 0x30 && virtualKey <= 0x39) return XK_0 + (virtualKey - 0x30);
    // Letters start from XK_a, the unshifted symbol, so 0x43 gives XK_c.
    if (virtualKey >= 0x41 && virtualKey <= 0x5A) return XK_a + (virtualKey - 0x41);
    if (virtualKey >= 0x60 && virtualKey <= 0x69) return XK_KP_0 + (virtualKey - 0x60);
    // The last code, 0x87, is 23 past the first and gives XK_F24.
    if (virtualKey >= 0x70 && virtualKey <= 0x87) return XK_F1 + (virtualKey - 0x70);
    for (const KeyPair& pair : kSingleKeys)
        if (pair.virtualKey == virtualKey) return pair.keysym;
    return 0;
}

} // namespace RemoteDisplay
