#include "XvfbServer.h"

#include "remotedisplay/VirtualKeyLayout.h"
#include "x11/X11KeyboardLayout.h"

#include <X11/Xlib.h>

#include <map>
#include <regex>
#include <sstream>

using namespace RemoteDisplay;
using namespace RemoteDisplayX11Test;

namespace {

// The key codes of the display's keyboard by key name, as xkbcomp writes the keymap.
std::map<std::string, unsigned> KeycodesByName() {
    std::map<std::string, unsigned> codes;
    std::istringstream keymap(RunTool("xkbcomp -xkb \"$DISPLAY\" - 2>/dev/null"));
    const std::regex line(R"(^\s*<([A-Z0-9+-]+)>\s*=\s*(\d+);)");
    std::smatch match;
    for (std::string text; std::getline(keymap, text);)
        if (std::regex_search(text, match, line)) codes.emplace(match[1], static_cast<unsigned>(std::stoul(match[2])));
    return codes;
}

class X11KeyboardLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_XVFB(server_);
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
    }
    void TearDown() override {
        if (display_) XCloseDisplay(display_);
    }
    XvfbServer server_;
    Display* display_ = nullptr;
};

} // namespace

// A desktop layout's assignment: letters by the letter they type, other keys by their
// place on a US keyboard, and every key given back as itself, so that the same layout on
// both PCs types the same characters.
TEST_F(X11KeyboardLayoutTest, LettersGoByLetterOtherKeysByPlaceAndEveryKeyComesBack) {
    const struct Case {
        const char* layout;
        const char* place;
        WORD virtualKey; // 0: some virtual key that is not a letter
    } cases[] = {
        {"us", "AC01", 'A'},   {"us", "AE02", '2'},   {"us", "AC10", 0xBA},  {"us", "AB07", 'M'},
        {"us", "RTRN", 0x0D},  {"us", "FK05", 0x74},  {"us", "KP7", 0x67},   {"fr", "AD01", 'A'},
        {"fr", "AC01", 'Q'},   {"fr", "AB01", 'W'},   {"fr", "AC10", 'M'},   {"fr", "AE02", '2'},
        {"fr", "AD11", 0xDB},  {"fr", "RALT", 0xA5},  {"fr", "AB07", 0},     {"de", "AD06", 'Z'},
        {"de", "AB01", 'Y'},   {"de", "AD11", 0xDB},  {"de", "AE11", 0xBD},  {"de", "AC10", 0xBA},
        {"de", "AD03", 'E'},   {"ru", "AC01", 'A'},   {"ru", "AB07", 'M'},   {"ru", "AE02", '2'},
        {"us", "LVL3", 0xA5},  {"fr", "LVL3", 0xA5},  {"de", "LVL3", 0xA5},  {"de", "RALT", 0xA5},
    };
    std::string current;
    std::map<std::string, unsigned> codes;
    CVirtualKeyLayout layout;
    for (const Case& c : cases) {
        if (current != c.layout) {
            current = c.layout;
            int status = 0;
            RunTool(std::string("setxkbmap -layout ") + c.layout, &status);
            ASSERT_EQ(status, 0) << c.layout;
            codes = KeycodesByName();
            layout = CX11KeyboardLayout::Read(display_);
            // Every key with a virtual key is the key that virtual key gives back, but
            // for the keys that share one (the keypad's Enter is Return).
            unsigned given = 0;
            for (const auto& [name, keycode] : codes) {
                const WORD key = layout.VirtualKeyOf(keycode);
                if (key == 0 || name == "KPEN" || name == "MENU" || name == "AC12" || (key == 0xA5 && name != "RALT"))
                    continue;
                ++given;
                EXPECT_EQ(layout.KeycodeOf(key), keycode) << c.layout << " " << name;
            }
            EXPECT_GT(given, 90u) << c.layout;
            // The right Alt key is the key AltGr gives back, wherever else the layout has one.
            EXPECT_EQ(layout.KeycodeOf(0xA5), codes["RALT"]) << c.layout;
        }
        ASSERT_TRUE(codes.count(c.place)) << c.place;
        const WORD key = layout.VirtualKeyOf(codes[c.place]);
        if (c.virtualKey != 0)
            EXPECT_EQ(key, c.virtualKey) << c.layout << " " << c.place;
        else
            EXPECT_TRUE(key != 0 && (key < 'A' || key > 'Z')) << c.layout << " " << c.place << " " << key;
    }
}
