/*
 * Runs CGDIDisplayWindow against an Xvfb server and checks what it captures and injects. Other X
 * clients and command-line tools paint, move the pointer, set up monitors and fill the clipboard;
 * the tests then compare images with an xwd dump of the root window or look into the change
 * records. A session is started first, and a test that asks for a change set has already taken a
 * full state at the same depth and mask, which is what the changes are measured against.
 */
#include "XvfbServer.h"
#include "XwdRoot.h"

#include "remotedisplay/BitmapConverter.h"
#include "remotedisplay/ClipboardChange.h"
#include "remotedisplay/DiffRectChange.h"
#include "remotedisplay/KeyboardInputEvent.h"
#include "x11/GDIDisplayWindow.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

using namespace RemoteDisplay;
using namespace RemoteDisplayX11Test;

namespace {

// A client that paints coloured bands and single pixels on the root window.
class Painter {
public:
    Painter() : display_(XOpenDisplay(nullptr)), gc_(XCreateGC(display_, DefaultRootWindow(display_), 0, nullptr)) {}
    ~Painter() {
        XFreeGC(display_, gc_);
        XCloseDisplay(display_);
    }
    void Fill(unsigned long colour, int x, int y, unsigned w, unsigned h) {
        XSetForeground(display_, gc_, colour);
        XFillRectangle(display_, DefaultRootWindow(display_), gc_, x, y, w, h);
        // Waits until the server has carried out the fill; otherwise a capture over another
        // connection could still see the old pixels.
        XSync(display_, False);
    }

private:
    // Must stay declared before gc_: members are initialised in this order, and the GC is created
    // on this connection.
    Display* display_;
    GC gc_;
};

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class GDIDisplayWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_XVFB(server_);
        window_ = new CGDIDisplayWindow();
        ASSERT_TRUE(window_->IsAvailable());
        ASSERT_EQ(window_->StartSession(0), 1);
    }
    // Lets go of the window while server_ is still there, as the fixture's members are destroyed
    // only after TearDown.
    void TearDown() override { window_ = nullptr; }

    XvfbServer server_;
    Base::SmartPtr<CGDIDisplayWindow> window_;
};

} // namespace

TEST_F(GDIDisplayWindowTest, CaptureEqualsXwdAtFullAndWireDepth) {
    Painter painter;
    painter.Fill(0xFF8040, 0, 0, 300, 200);
    painter.Fill(0x123456, 100, 100, 400, 300);
    painter.Fill(0x00FF07, 639, 479, 1, 1);
    auto oracle = XwdRoot();
    ASSERT_TRUE(oracle);
    auto full = window_->GetDisplayState(32, 0);
    ASSERT_TRUE(full);
    EXPECT_TRUE(SameBytes(full->GetFirstMonitorImage(), oracle));
    auto wire = window_->GetDisplayState(16, 0);
    ASSERT_TRUE(wire);
    EXPECT_EQ(wire->GetFirstMonitorImage()->get_BitsPerPixel(), 16u);
    // The expected pixels are the xwd image put through CBitmapConverter, so the 16-bit capture
    // has to round colours exactly as the converter does.
    EXPECT_TRUE(SameBytes(wire->GetFirstMonitorImage(), CBitmapConverter::ConvertImageDepth(oracle, 16)));
}

TEST_F(GDIDisplayWindowTest, OneChangedPixelGivesOneTile) {
    Painter painter;
    // The pointer is placed before the full state is taken, so its position belongs to the
    // baseline and the next change set can be empty.
    RunTool("xdotool mousemove 300 300");
    ASSERT_TRUE(window_->GetDisplayState(32, 0));
    auto nothing = window_->GetDisplayStateChanges(32, 0);
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->IsEmpty());

    painter.Fill(0xFFFFFF, 17, 3, 1, 1);
    auto changes = window_->GetDisplayStateChanges(32, 0);
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes->get_MonitorChanges()->get_Count(), 1);
    auto records = changes->get_MonitorChanges()->get_Item(0)->get_Changes();
    ASSERT_EQ(records->get_Count(), 1);
    auto* diff = dynamic_cast<CDiffRectChange*>(records->get_Item(0).get());
    ASSERT_NE(diff, nullptr);
    // Changes are reported in whole tiles, here 16 by 16 with inclusive edges: the pixel at 17, 3
    // lies in column 17 / 16 = 1 and row 3 / 16 = 0, which gives 16..31 by 0..15.
    const auto& r = *diff->get_Rect();
    EXPECT_EQ((std::vector<LONG>{r.get_Left(), r.get_Top(), r.get_Right(), r.get_Bottom()}),
              (std::vector<LONG>{16, 0, 31, 15}));

    // A pointer move alone must give one display record and no monitor record, which also shows
    // that the pointer is not drawn into the captured image.
    RunTool("xdotool mousemove 310 300");
    auto moved = window_->GetDisplayStateChanges(32, 0);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->get_MonitorChanges()->get_Count(), 0);
    EXPECT_EQ(moved->get_DisplayChanges()->get_Count(), 1);
}

TEST(GDIDisplayWindowLayoutTest, MonitorMaskSelectsXrandrMonitorsAndAResizeGivesANewLayout) {
    XvfbServer server_("1024x768x24");
    REQUIRE_XVFB(server_);
    Base::SmartPtr<CGDIDisplayWindow> window_(new CGDIDisplayWindow());
    ASSERT_EQ(window_->StartSession(0), 1);
    RunTool("xrandr --setmonitor left 320/100x768/100+0+0 none && xrandr --setmonitor right 320/100x768/100+320+0 none");
    auto primary = window_->GetDisplayState(32, 0);
    ASSERT_TRUE(primary);
    ASSERT_EQ(primary->get_MonitorStates()->get_Count(), 1);
    // The right edge of this rectangle is exclusive, unlike that of a diff record: a monitor 320
    // wide at 0 ends at 320.
    EXPECT_EQ(primary->get_MonitorStates()->get_Item(0)->get_Rect().right, 320);
    // The mask has one bit per monitor: 2 is bit 1 and selects the monitor with id 2, while 3
    // selects both. Mask 0 above gave the primary monitor alone.
    auto second = window_->GetDisplayState(32, 2);
    ASSERT_TRUE(second);
    ASSERT_EQ(second->get_MonitorStates()->get_Count(), 1);
    EXPECT_EQ(second->get_MonitorStates()->get_Item(0)->get_Id(), 2u);
    EXPECT_EQ(second->get_MonitorStates()->get_Item(0)->get_Rect().left, 320);
    auto both = window_->GetDisplayState(32, 3);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->get_MonitorStates()->get_Count(), 2);
    // Bit 31 matches no monitor here, so there is no state to return.
    EXPECT_FALSE(window_->GetDisplayState(32, 0x80000000u));

    // The primary monitor grows: the next change set cannot be made, the next state has the new size.
    ASSERT_TRUE(window_->GetDisplayState(32, 0));
    RunTool("xrandr --delmonitor left && xrandr --setmonitor left 400/100x768/100+0+0 none");
    Pause(600);
    EXPECT_FALSE(window_->GetDisplayStateChanges(32, 0));
    // Bits without a monitor are ignored as long as others match. The loop looks for the new width
    // in each monitor, because the one that was deleted and added again need not come first.
    auto resized = window_->GetDisplayState(32, 0xFFFFFFFFu);
    ASSERT_TRUE(resized);
    bool grown = false;
    for (int i = 0; i < resized->get_MonitorStates()->get_Count(); ++i)
        grown = grown || resized->get_MonitorStates()->get_Item(i)->get_Image()->get_Width() == 400u;
    EXPECT_TRUE(grown);
}

TEST_F(GDIDisplayWindowTest, ClipboardUpToTheLimitIsReportedAndOurOwnTextIsNot) {
    ASSERT_TRUE(window_->GetDisplayState(16, 0));
    // Collects the clipboard texts of the next change set; a null set gives an empty list.
    auto clipboardRecords = [&] {
        Pause(600);
        auto changes = window_->GetDisplayStateChanges(16, 0);
        std::vector<std::string> texts;
        for (int i = 0; changes && i < changes->get_DisplayChanges()->get_Count(); ++i)
            if (auto* c = dynamic_cast<CClipboardChange*>(changes->get_DisplayChanges()->get_Item(i).get())) {
                texts.push_back(c->get_ClipboardState()->get_Text().ToUtf8());
            }
        return texts;
    };
    // The process id keeps test runs going on at the same time from sharing the file.
    const std::string path = "/tmp/x11window-" + std::to_string(getpid()) + ".txt";
    // The two lengths sit on either side of the limit: 2621437 characters still give one record,
    // 2621438 give none.
    for (std::size_t length : {std::size_t(2621437), std::size_t(2621438)}) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // xclip reads it.
        std::ofstream(path, std::ios::binary) << std::string(length, 'q');
        // xclip stays in the background to serve the selection, so its output is redirected to
        // keep it from holding the caller's output open.
        RunTool("xclip -selection clipboard -i '" + path + "' >/dev/null 2>&1");
        auto texts = clipboardRecords();
        ASSERT_EQ(texts.size(), length == 2621437 ? 1u : 0u) << length;
        if (!texts.empty()) {
            EXPECT_EQ(texts[0].size(), length);
        }
    }
    unlink(path.c_str());
    // Text that came from the viewer must be readable by other clients but must not be reported
    // back as a change, or it would echo to where it came from.
    window_->SendClipboardState(new CClipboardState(Base::String(u"from the viewer")));
    EXPECT_EQ(RunTool("xclip -selection clipboard -o"), "from the viewer");
    EXPECT_TRUE(clipboardRecords().empty());
}

TEST_F(GDIDisplayWindowTest, HeldKeysAreReleasedWhenASessionStartsOrEnds) {
    // Asks the server over a separate connection, so it sees only key state that has really
    // reached the server. The mask from XQueryPointer holds the modifiers as well as the buttons.
    auto shiftDown = [] {
        Display* probe = XOpenDisplay(nullptr);
        Window root, child;
        int rx, ry, wx, wy;
        unsigned mask = 0;
        XQueryPointer(probe, DefaultRootWindow(probe), &root, &child, &rx, &ry, &wx, &wy, &mask);
        XCloseDisplay(probe);
        return (mask & ShiftMask) != 0;
    };
    window_->SendInputEvent(new CKeyboardInputEvent(KeyboardEventType::KeyDown, 0x10));
    EXPECT_TRUE(shiftDown());
    // Starting again without ending the running session must also lift the key, here Shift
    // (virtual key 0x10). The second half presses it anew to check EndSession by itself.
    window_->StartSession(0);
    EXPECT_FALSE(shiftDown());
    window_->SendInputEvent(new CKeyboardInputEvent(KeyboardEventType::KeyDown, 0x10));
    window_->EndSession();
    EXPECT_FALSE(shiftDown());
}
