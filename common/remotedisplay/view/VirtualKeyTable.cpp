/*
 * Translates the toolkit's key codes into Windows virtual key codes, assuming a US keyboard.
 * Letters, digits and function keys are computed from their distance to the start of a range, and
 * the rest is looked up in a table. The keypad flag picks a separate code where the keypad has
 * one.
 */
#include "view/VirtualKeyTable.h"

#include <Qt>

namespace RemoteDisplay {

namespace {

// Qt names a key by the character it produces, so a shifted key arrives under another name. Both
// names need a row with the same code: Key_Semicolon and Key_Colon each give 0xBA.
struct KeyEntry {
    int qtKey;
    WORD virtualKey;
    WORD keypadKey; // the code when the key is on the keypad; 0: the same
};

// Letters, digits and function keys are ranges (below); everything else is here.
const KeyEntry kKeys[] = {
    {Qt::Key_Backspace, 0x08, 0},   {Qt::Key_Tab, 0x09, 0},          {Qt::Key_Backtab, 0x09, 0},
    {Qt::Key_Clear, 0x0C, 0},       {Qt::Key_Return, 0x0D, 0},       {Qt::Key_Enter, 0x0D, 0},
    {Qt::Key_Shift, 0x10, 0},       {Qt::Key_Control, 0x11, 0},      {Qt::Key_Alt, 0x12, 0},
    {Qt::Key_Pause, 0x13, 0},       {Qt::Key_CapsLock, 0x14, 0},     {Qt::Key_Escape, 0x1B, 0},
    {Qt::Key_Space, 0x20, 0},       {Qt::Key_PageUp, 0x21, 0},       {Qt::Key_PageDown, 0x22, 0},
    {Qt::Key_End, 0x23, 0},         {Qt::Key_Home, 0x24, 0},         {Qt::Key_Left, 0x25, 0},
    {Qt::Key_Up, 0x26, 0},          {Qt::Key_Right, 0x27, 0},        {Qt::Key_Down, 0x28, 0},
    {Qt::Key_Print, 0x2C, 0},       {Qt::Key_Insert, 0x2D, 0},       {Qt::Key_Delete, 0x2E, 0},
    {Qt::Key_Help, 0x2F, 0},        {Qt::Key_Meta, 0x5B, 0},         {Qt::Key_Super_L, 0x5B, 0},
    {Qt::Key_Super_R, 0x5C, 0},     {Qt::Key_Menu, 0x5D, 0},         {Qt::Key_Sleep, 0x5F, 0},
    {Qt::Key_NumLock, 0x90, 0},     {Qt::Key_ScrollLock, 0x91, 0},   {Qt::Key_AltGr, 0xA5, 0},
    // The shifted digits.
    {Qt::Key_Exclam, 0x31, 0},      {Qt::Key_At, 0x32, 0},           {Qt::Key_NumberSign, 0x33, 0},
    {Qt::Key_Dollar, 0x34, 0},      {Qt::Key_Percent, 0x35, 0},      {Qt::Key_AsciiCircum, 0x36, 0},
    {Qt::Key_Ampersand, 0x37, 0},   {Qt::Key_Asterisk, 0x38, 0x6A},  {Qt::Key_ParenLeft, 0x39, 0},
    {Qt::Key_ParenRight, 0x30, 0},
    // Punctuation, unshifted and shifted, and the keypad's operators.
    {Qt::Key_Semicolon, 0xBA, 0},   {Qt::Key_Colon, 0xBA, 0},        {Qt::Key_Equal, 0xBB, 0},
    {Qt::Key_Plus, 0xBB, 0x6B},     {Qt::Key_Comma, 0xBC, 0x6C},     {Qt::Key_Less, 0xBC, 0},
    {Qt::Key_Minus, 0xBD, 0x6D},    {Qt::Key_Underscore, 0xBD, 0},   {Qt::Key_Period, 0xBE, 0x6E},
    {Qt::Key_Greater, 0xBE, 0},     {Qt::Key_Slash, 0xBF, 0x6F},     {Qt::Key_Question, 0xBF, 0},
    {Qt::Key_QuoteLeft, 0xC0, 0},   {Qt::Key_AsciiTilde, 0xC0, 0},   {Qt::Key_BracketLeft, 0xDB, 0},
    {Qt::Key_BraceLeft, 0xDB, 0},   {Qt::Key_Backslash, 0xDC, 0},    {Qt::Key_Bar, 0xDC, 0},
    {Qt::Key_BracketRight, 0xDD, 0}, {Qt::Key_BraceRight, 0xDD, 0},  {Qt::Key_Apostrophe, 0xDE, 0},
    {Qt::Key_QuoteDbl, 0xDE, 0},
};

} // namespace

WORD CVirtualKeyTable::FromQtKey(int qtKey, bool keypad) {
    // Qt's letter codes are consecutive, so Key_C gives 0x41 + 2 = 0x43, with or without Shift.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return static_cast<WORD>(0x41 + (qtKey - Qt::Key_A));
    // The keypad digits have their own range: Key_5 gives 0x35 on the main block and 0x65 on the
    // keypad.
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return static_cast<WORD>((keypad ? 0x60 : 0x30) + (qtKey - Qt::Key_0));
    // Key_F5 gives 0x70 + 4 = 0x74.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return static_cast<WORD>(0x70 + (qtKey - Qt::Key_F1));
    // On the keypad, Key_Asterisk gives 0x6A, otherwise 0x38, the code of the 8 it shares a key
    // with. Key_Home has no keypad code and gives 0x24 in both cases.
    for (const KeyEntry& entry : kKeys)
        if (entry.qtKey == qtKey)
            return keypad && entry.keypadKey != 0 ? entry.keypadKey : entry.virtualKey;
    // Zero means the key has no code here, so callers must test for it before using the result.
    return 0;
}

} // namespace RemoteDisplay
