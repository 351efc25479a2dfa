#include "remotedisplay/VirtualKeyLayout.h"

#include <gtest/gtest.h>

#include <vector>

using namespace RemoteDisplay;

namespace {
// X keysyms of the symbols used below.
constexpr unsigned long kComma = 0x2C, kSemicolon = 0x3B, kEacute = 0xE9, kCyrillicEf = 0x6C6, kReturn = 0xFF0D,
                        kKeypadEnter = 0xFF8D, kLevel3Shift = 0xFE03, kAltR = 0xFFEA, kCapsLock = 0xFFE5;
constexpr WORD kAltGr = 0xA5;
} // namespace

TEST(VirtualKeyLayout, AssignsLettersByLetterAndTheRestByPlace) {
    // A French-like row: M sits on the US ; place, a comma on the US M place.
    const CVirtualKeyLayout layout({
        {36, "RTRN", kReturn},
        {47, "AC10", 'm'},
        {58, "AB07", kComma},
        {11, "AE02", kEacute},
        {24, "AD01", 'a'},
        {38, "AC01", 'q'},
        {104, "KPEN", kKeypadEnter},
        {200, "I200", 0},
    });
    const struct {
        unsigned keycode;
        WORD virtualKey;
    } cases[] = {
        {47, 'M'},  // the letter it types, not its place
        {58, 0xBA}, // the M place's key: the virtual key the M freed (the US ; key)
        {11, '2'},  // by place
        {24, 'A'},  {38, 'Q'},
        {36, 0x0D}, {104, 0x0D}, // two keys, one virtual key
        {200, 0},   // a place no US key has
        {999, 0},   // no such key
    };
    for (const auto& c : cases) EXPECT_EQ(layout.VirtualKeyOf(c.keycode), c.virtualKey) << c.keycode;
    EXPECT_EQ(layout.KeycodeOf('M'), 47u);
    EXPECT_EQ(layout.KeycodeOf(0xBA), 58u);
    EXPECT_EQ(layout.KeycodeOf(0x0D), 36u); // the lower key code
    EXPECT_EQ(layout.KeycodeOf('Z'), 0u);
}

TEST(VirtualKeyLayout, KeepsThePlacesLetterWhenNoKeyTypesIt) {
    // A Cyrillic layout types no Latin letter: its letter places keep their letters.
    const CVirtualKeyLayout layout({{38, "AC01", kCyrillicEf}, {47, "AC10", kSemicolon}, {58, "AB07", 'x'}});
    EXPECT_EQ(layout.VirtualKeyOf(38), 'A');
    EXPECT_EQ(layout.VirtualKeyOf(47), 0xBA);
    EXPECT_EQ(layout.VirtualKeyOf(58), 'X');
}

TEST(VirtualKeyLayout, NamesTheUsPlaces) {
    const struct {
        const char* place;
        WORD virtualKey;
    } cases[] = {{"AE01", '1'}, {"AE10", '0'}, {"AE11", 0xBD}, {"AD10", 'P'}, {"AD11", 0xDB}, {"AC09", 'L'},
                 {"AB10", 0xBF}, {"LSGT", 0xE2}, {"FK01", 0x70}, {"FK24", 0x87}, {"FK25", 0}, {"AE13", 0},
                 {"RALT", 0xA5}, {"KP0", 0x60}, {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(CVirtualKeyLayout::VirtualKeyOfPlace(c.place), c.virtualKey) << c.place;
}

// Every key that shifts to the third level is AltGr, wherever it sits: the <LVL3> key that
// on-screen keyboards and typing tools press, and a key an option made AltGr. AltGr gives
// back the right Alt key, also where that key is Alt (a US layout), so that the layout of
// the PC that receives it decides what the key does there.
TEST(VirtualKeyLayout, EveryLevel3KeyIsAltGrAndAltGrIsTheRightAltKey) {
    const struct {
        const char* what;
        std::vector<CVirtualKeyLayout::Key> keys;
        unsigned givenBack; // the key code AltGr gives back
    } layouts[] = {
        {"French", {{92, "LVL3", kLevel3Shift}, {108, "RALT", kLevel3Shift}, {66, "CAPS", kCapsLock}}, 108},
        {"US", {{92, "LVL3", kLevel3Shift}, {108, "RALT", kAltR}, {66, "CAPS", kCapsLock}}, 108},
        {"Caps Lock as AltGr", {{66, "CAPS", kLevel3Shift}, {92, "LVL3", kLevel3Shift}}, 66},
        {"no right Alt key", {{92, "LVL3", kLevel3Shift}}, 92},
    };
    for (const auto& l : layouts) {
        const CVirtualKeyLayout layout(l.keys);
        for (const auto& key : l.keys)
            EXPECT_EQ(layout.VirtualKeyOf(key.keycode), key.symbol == kCapsLock ? 0x14 : kAltGr) << l.what << " "
                                                                                               << key.place;
        EXPECT_EQ(layout.KeycodeOf(kAltGr), l.givenBack) << l.what;
    }
}
