#include "remotedisplay/VirtualKeyLayout.h"

#include <algorithm>
#include <set>
#include <utility>

namespace RemoteDisplay {

namespace {

struct Place {
    const char* name;
    WORD virtualKey;
};

// Places whose virtual keys are not counted from a row (below).
const Place kPlaces[] = {
    {"TLDE", 0xC0}, {"AE11", 0xBD}, {"AE12", 0xBB}, {"BKSP", 0x08}, {"TAB", 0x09},  {"AD11", 0xDB},
    {"AD12", 0xDD}, {"BKSL", 0xDC}, {"AC12", 0xDC}, {"RTRN", 0x0D}, {"CAPS", 0x14}, {"AC10", 0xBA},
    {"AC11", 0xDE}, {"LFSH", 0x10}, {"LSGT", 0xE2}, {"AB08", 0xBC}, {"AB09", 0xBE}, {"AB10", 0xBF},
    {"RTSH", 0xA1}, {"LCTL", 0x11}, {"LWIN", 0x5B}, {"LALT", 0x12}, {"SPCE", 0x20}, {"RALT", 0xA5},
    {"RWIN", 0x5C}, {"COMP", 0x5D}, {"MENU", 0x5D}, {"RCTL", 0xA3}, {"ESC", 0x1B},  {"PRSC", 0x2C},
    {"SCLK", 0x91}, {"PAUS", 0x13}, {"INS", 0x2D},  {"HOME", 0x24}, {"PGUP", 0x21}, {"DELE", 0x2E},
    {"END", 0x23},  {"PGDN", 0x22}, {"UP", 0x26},   {"LEFT", 0x25}, {"DOWN", 0x28}, {"RGHT", 0x27},
    {"NMLK", 0x90}, {"KPDV", 0x6F}, {"KPMU", 0x6A}, {"KPSU", 0x6D}, {"KPAD", 0x6B}, {"KPEN", 0x0D},
    {"KPDL", 0x6E}, {"KP0", 0x60},  {"KP1", 0x61},  {"KP2", 0x62},  {"KP3", 0x63},  {"KP4", 0x64},
    {"KP5", 0x65},  {"KP6", 0x66},  {"KP7", 0x67},  {"KP8", 0x68},  {"KP9", 0x69},
};

// The letters and digits of the US rows, by the number of the place in its row.
const char kDigitRow[] = "1234567890";
const char kTopRow[] = "QWERTYUIOP";
const char kHomeRow[] = "ASDFGHJKL";
const char kBottomRow[] = "ZXCVBNM";

// The row's character at a place "<prefix><two digits>" counted from 1; 0 when none.
WORD FromRow(const std::string& place, const char* prefix, const char* row) {
    if (place.size() != 4 || place.compare(0, 2, prefix) != 0 || place[2] < '0' || place[2] > '9' || place[3] < '0' ||
        place[3] > '9')
        return 0;
    const std::size_t n = static_cast<std::size_t>((place[2] - '0') * 10 + (place[3] - '0'));
    const std::string letters(row);
    return n >= 1 && n <= letters.size() ? static_cast<WORD>(letters[n - 1]) : 0;
}

// The letter virtual key a symbol types ('A' to 'Z'), or 0.
WORD LetterOf(unsigned long symbol) {
    if (symbol >= 'a' && symbol <= 'z') return static_cast<WORD>(symbol - 'a' + 'A');
    if (symbol >= 'A' && symbol <= 'Z') return static_cast<WORD>(symbol);
    return 0;
}

bool IsLetter(WORD virtualKey) { return virtualKey >= 'A' && virtualKey <= 'Z'; }

// ISO_Level3_Shift: the key that reaches a layout's third level, AltGr.
constexpr unsigned long kLevel3Shift = 0xFE03;
constexpr WORD kAltGr = 0xA5; // the right Alt key's virtual key
const char kAltGrPlace[] = "RALT";

// A key that shifts to the third level away from the right Alt key's place (the <LVL3>
// key that on-screen keyboards and typing tools press, or a key an option made AltGr).
bool IsOtherLevel3Key(const CVirtualKeyLayout::Key& key) {
    return key.symbol == kLevel3Shift && key.place != kAltGrPlace;
}

} // namespace

WORD CVirtualKeyLayout::VirtualKeyOfPlace(const std::string& place) {
    if (const WORD key = FromRow(place, "AE", kDigitRow)) return key;
    if (const WORD key = FromRow(place, "AD", kTopRow)) return key;
    if (const WORD key = FromRow(place, "AC", kHomeRow)) return key;
    if (const WORD key = FromRow(place, "AB", kBottomRow)) return key;
    if (place.size() == 4 && place.compare(0, 2, "FK") == 0 && place[2] >= '0' && place[2] <= '9' && place[3] >= '0' &&
        place[3] <= '9') {
        const int n = (place[2] - '0') * 10 + (place[3] - '0');
        return n >= 1 && n <= 24 ? static_cast<WORD>(0x70 + n - 1) : 0;
    }
    for (const Place& p : kPlaces)
        if (place == p.name) return p.virtualKey;
    return 0;
}

CVirtualKeyLayout::CVirtualKeyLayout(const std::vector<Key>& given) {
    std::vector<Key> keys(given);
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.keycode < b.keycode; });
    std::set<WORD> letters;        // letters some key types
    std::set<WORD> freed;          // places' virtual keys whose key types a letter
    std::vector<std::pair<WORD, unsigned>> lettersLeft; // letter places without a letter: (place's letter, key code)
    for (const Key& key : keys) {
        const WORD letter = LetterOf(key.symbol);
        if (letter != 0 && !letters.count(letter)) {
            letters.insert(letter);
            const WORD place = VirtualKeyOfPlace(key.place);
            if (place != 0 && !IsLetter(place)) freed.insert(place);
        }
    }
    std::set<unsigned> lettered;
    for (const Key& key : keys) {
        const WORD letter = LetterOf(key.symbol);
        if (letter != 0 && !keycodes_.count(letter)) {
            Assign(key.keycode, letter);
            lettered.insert(key.keycode);
        }
    }
    for (const Key& key : keys) {
        if (lettered.count(key.keycode) || IsOtherLevel3Key(key)) continue;
        const WORD place = VirtualKeyOfPlace(key.place);
        if (IsLetter(place))
            lettersLeft.emplace_back(place, key.keycode);
        else if (place != 0 && !freed.count(place))
            Assign(key.keycode, place);
    }
    std::sort(lettersLeft.begin(), lettersLeft.end());
    for (const auto& [place, keycode] : lettersLeft) {
        if (!letters.count(place)) {
            Assign(keycode, place);
        } else if (!freed.empty()) {
            Assign(keycode, *freed.begin());
            freed.erase(freed.begin());
        }
    }
    // Every level-3 key is AltGr; the right Alt key, assigned above, stays the key AltGr
    // gives back, so that a layout whose right Alt is Alt keeps it as Alt.
    for (const Key& key : keys)
        if (IsOtherLevel3Key(key)) Assign(key.keycode, kAltGr);
}

void CVirtualKeyLayout::Assign(unsigned keycode, WORD virtualKey) {
    virtualKeys_[keycode] = virtualKey;
    keycodes_.emplace(virtualKey, keycode); // the first, lowest key code stays
}

WORD CVirtualKeyLayout::VirtualKeyOf(unsigned keycode) const {
    const auto found = virtualKeys_.find(keycode);
    return found == virtualKeys_.end() ? 0 : found->second;
}

unsigned CVirtualKeyLayout::KeycodeOf(WORD virtualKey) const {
    const auto found = keycodes_.find(virtualKey);
    return found == keycodes_.end() ? 0 : found->second;
}

} // namespace RemoteDisplay
