#include "XvfbServer.h"

#include "remotedisplay/BitmapConverter.h"
#include "remotedisplay/CursorChange.h"
#include "remotedisplay/DiffRectChange.h"
#include "remotedisplay/SolidRectChange.h"
#include "x11/DamageDisplayWindow.h"
#include "x11/DisplayWindowFactory.h"

// After our own headers: Xlib defines macros such as None and Status.
#include "X11Screen.h"

#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

using namespace RemoteDisplay;
using namespace RemoteDisplayX11Test;

namespace {

// A client with a window of its own, mapped at a place on the root window.
class TestWindow {
public:
    TestWindow(int x, int y, unsigned w, unsigned h) : display_(XOpenDisplay(nullptr)) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = 0x202020;
        window_ = XCreateWindow(display_, DefaultRootWindow(display_), x, y, w, h, 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        gc_ = XCreateGC(display_, window_, 0, nullptr);
        XMapWindow(display_, window_);
        XSync(display_, False);
    }
    ~TestWindow() {
        XFreeGC(display_, gc_);
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    void Fill(unsigned long colour, int x, int y, unsigned w, unsigned h) {
        XSetForeground(display_, gc_, colour);
        XFillRectangle(display_, window_, gc_, x, y, w, h);
        XSync(display_, False);
    }
    void Move(int x, int y) {
        XMoveWindow(display_, window_, x, y);
        XSync(display_, False);
    }
    // The cursor shown over the window: the font's text cursor under the name toolkits use.
    void UseTextCursor() {
        Cursor cursor = XCreateFontCursor(display_, XC_xterm);
        XFixesSetCursorName(display_, cursor, "xterm");
        XDefineCursor(display_, window_, cursor);
        XFreeCursor(display_, cursor);
        XSync(display_, False);
    }

private:
    Display* display_;
    Window window_;
    GC gc_;
};

class DamageDisplayWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_XVFB(server_);
        window_ = new CDamageDisplayWindow();
        ASSERT_TRUE(window_->IsAvailable());
        auto probe = CX11Display::Open();
        ASSERT_TRUE(CDamageDisplayWindow::IsSupported(probe.get()));
        ASSERT_EQ(window_->StartSession(0), 1);
        RunTool("xdotool mousemove 630 470");
    }
    void TearDown() override { window_ = nullptr; }

    // Plays the viewer: applies the next change set to its copy of the state.
    void Poll(const Base::SmartPtr<CDisplayState>& viewer, unsigned depth) {
        auto changes = window_->GetDisplayStateChanges(depth, 0);
        ASSERT_TRUE(changes);
        ASSERT_EQ(changes->Apply(viewer), 1);
    }

    XvfbServer server_;
    Base::SmartPtr<CDamageDisplayWindow> window_;
};

// Every rectangle of the monitor records, inclusive.
std::vector<std::vector<LONG>> RecordRects(const Base::SmartPtr<CDisplayStateChanges>& changes) {
    std::vector<std::vector<LONG>> rects;
    for (int m = 0; m < changes->get_MonitorChanges()->get_Count(); ++m) {
        auto records = changes->get_MonitorChanges()->get_Item(m)->get_Changes();
        for (int i = 0; i < records->get_Count(); ++i) {
            Base::SmartPtr<CDisplayRect> rect;
            if (auto* diff = dynamic_cast<CDiffRectChange*>(records->get_Item(i).get())) rect = diff->get_Rect();
            if (auto* solid = dynamic_cast<CSolidRectChange*>(records->get_Item(i).get())) rect = solid->get_Rect();
            EXPECT_TRUE(rect) << "only diff and solid records are made";
            if (rect) rects.push_back({rect->get_Left(), rect->get_Top(), rect->get_Right(), rect->get_Bottom()});
        }
    }
    return rects;
}

} // namespace

TEST_F(DamageDisplayWindowTest, ViewerStateFollowsWindowsAndEqualsXwdAtEachDepth) {
    for (unsigned depth : {32u, 16u}) {
        SCOPED_TRACE(depth);
        auto full = window_->GetDisplayState(depth, 0);
        ASSERT_TRUE(full);
        auto viewer = full->Clone();
        {
            TestWindow a(50, 40, 200, 150);
            a.Fill(0xFF8040, 10, 10, 100, 60);
            Poll(viewer, depth);
            TestWindow b(120, 100, 300, 200);
            b.Fill(0x123456, 0, 0, 300, 20);
            a.Move(400, 300);
            Poll(viewer, depth);
            RunTool("xsetroot -solid '#336699'");
            Poll(viewer, depth);
            b.Fill(0x00FF07, 299, 199, 1, 1);
            Poll(viewer, depth);
        }
        Poll(viewer, depth);
        auto oracle = XwdRoot();
        ASSERT_TRUE(oracle);
        if (depth != 32) oracle = CBitmapConverter::ConvertImageDepth(oracle, depth);
        EXPECT_TRUE(SameBytes(viewer->GetFirstMonitorImage(), oracle));
    }
}

// The capture updates its own image in place; a full state handed out (and serialised
// later, outside the capture lock) must not change with it.
TEST_F(DamageDisplayWindowTest, AFullStateKeepsItsPixelsWhenTheScreenChanges) {
    auto full = window_->GetDisplayState(16, 0);
    ASSERT_TRUE(full);
    auto before = full->Clone();
    TestWindow window(60, 60, 120, 80);
    window.Fill(0xFFFFFF, 0, 0, 120, 80);
    auto changes = window_->GetDisplayStateChanges(16, 0);
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes->get_MonitorChanges()->get_Count(), 1);
    EXPECT_TRUE(SameBytes(full->GetFirstMonitorImage(), before->GetFirstMonitorImage()));
    ASSERT_EQ(changes->Apply(before), 1);
    auto oracle = CBitmapConverter::ConvertImageDepth(XwdRoot(), 16);
    EXPECT_TRUE(SameBytes(before->GetFirstMonitorImage(), oracle));
}

TEST_F(DamageDisplayWindowTest, IdleScreenGivesEmptyChangeSets) {
    ASSERT_TRUE(window_->GetDisplayState(16, 0));
    for (int i = 0; i < 3; ++i) {
        auto changes = window_->GetDisplayStateChanges(16, 0);
        ASSERT_TRUE(changes);
        EXPECT_TRUE(changes->IsEmpty()) << i;
    }
}

TEST_F(DamageDisplayWindowTest, RecordsCoverOnlyTheDamagedArea) {
    TestWindow window(100, 50, 200, 100);
    ASSERT_TRUE(window_->GetDisplayState(32, 0));
    ASSERT_TRUE(window_->GetDisplayStateChanges(32, 0));

    window.Fill(0xFFFFFF, 17, 3, 5, 2);
    auto changes = window_->GetDisplayStateChanges(32, 0);
    ASSERT_TRUE(changes);
    EXPECT_EQ(RecordRects(changes), (std::vector<std::vector<LONG>>{{117, 53, 121, 54}}));

    // Painting the same colour again damages the area but changes no pixel.
    window.Fill(0xFFFFFF, 17, 3, 5, 2);
    auto same = window_->GetDisplayStateChanges(32, 0);
    ASSERT_TRUE(same);
    EXPECT_TRUE(RecordRects(same).empty());

    // Two areas drawn between polls: the records stay within them and never overlap.
    window.Fill(0x0000FF, 0, 0, 10, 10);
    window.Fill(0x00FF00, 5, 5, 10, 10);
    auto two = RecordRects(window_->GetDisplayStateChanges(32, 0));
    long area = 0;
    for (const auto& r : two) {
        EXPECT_GE(r[0], 100);
        EXPECT_GE(r[1], 50);
        EXPECT_LE(r[2], 114);
        EXPECT_LE(r[3], 64);
        area += (r[2] - r[0] + 1) * (r[3] - r[1] + 1);
    }
    EXPECT_EQ(area, 100 + 100 - 25);
}

// Changes drawn faster than the viewer is answered go out together; whatever the pacing
// held back, the last one drawn reaches the viewer.
TEST_F(DamageDisplayWindowTest, AFastBurstEndsWithTheViewerEqualToTheScreen) {
    auto full = window_->GetDisplayState(16, 0);
    ASSERT_TRUE(full);
    auto viewer = full->Clone();
    TestWindow window(10, 10, 200, 140);
    std::atomic<bool> drawing{true};
    std::thread painter([&] {
        for (int i = 0; i < 60; ++i) {
            window.Move(10 + 7 * i, 10 + 5 * i);
            window.Fill(0x010203UL * static_cast<unsigned long>(i + 1), 0, 0, 200, 140);
            window.Fill(0xFFFFFF, i, i, 20, 12);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        drawing = false;
    });
    while (drawing) {
        Poll(viewer, 16);
        if (HasFatalFailure()) break;
    }
    painter.join();
    Poll(viewer, 16);
    auto oracle = CBitmapConverter::ConvertImageDepth(XwdRoot(), 16);
    ASSERT_TRUE(oracle);
    EXPECT_TRUE(SameBytes(viewer->GetFirstMonitorImage(), oracle));
}

// The pointer's moves and the shape it takes over a window reach the viewer; the shape's
// name is kept between looks and read again when the X server says the cursor changed.
TEST_F(DamageDisplayWindowTest, PointerMovesAndCursorShapesReachTheViewer) {
    ASSERT_TRUE(window_->GetDisplayState(32, 0));
    TestWindow text(300, 300, 100, 100);
    text.UseTextCursor();
    ASSERT_TRUE(window_->GetDisplayStateChanges(32, 0));
    auto cursorAfter = [&](const char* move) -> std::vector<DWORD> {
        RunTool(move);
        auto changes = window_->GetDisplayStateChanges(32, 0);
        if (!changes) return {};
        for (int i = 0; i < changes->get_DisplayChanges()->get_Count(); ++i)
            if (auto* cursor = dynamic_cast<CCursorChange*>(changes->get_DisplayChanges()->get_Item(i).get()))
                return {static_cast<DWORD>(cursor->get_CursorState()->get_X()),
                        static_cast<DWORD>(cursor->get_CursorState()->get_Y()), cursor->get_CursorState()->get_CursorId()};
        return {};
    };
    EXPECT_EQ(cursorAfter("xdotool mousemove 320 330"), (std::vector<DWORD>{320, 330, 32513u}));
    EXPECT_EQ(cursorAfter("xdotool mousemove 340 330"), (std::vector<DWORD>{340, 330, 32513u}));
    EXPECT_EQ(cursorAfter("xdotool mousemove 20 30"), (std::vector<DWORD>{20, 30, CCursorIdentifier::kArrow}));
}

// While the session is closed nobody reads the cursor notices; a cursor that changed
// meanwhile is read afresh when the session opens again.
TEST_F(DamageDisplayWindowTest, CursorChangedWhileTheSessionWasClosedIsSeenOnReopening) {
    TestWindow text(300, 300, 100, 100);
    text.UseTextCursor();
    auto before = window_->GetDisplayState(32, 0);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->get_CursorState()->get_CursorId(), CCursorIdentifier::kArrow);
    ASSERT_EQ(window_->EndSession(), 1);
    RunTool("xdotool mousemove 320 330");
    ASSERT_EQ(window_->StartSession(0), 1);
    auto after = window_->GetDisplayState(32, 0);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->get_CursorState()->get_CursorId(), 32513u);
}

// A window moved over a plain background leaves the background's colour behind: that
// area goes out as solid records (the band above the window, and the columns at its
// left, which share their rows with the window's pixels), and the viewer still equals
// the screen.
TEST_F(DamageDisplayWindowTest, AreaLeftByAMovedWindowGoesOutSolid) {
    RunTool("xsetroot -solid '#336699'");
    auto full = window_->GetDisplayState(16, 0);
    ASSERT_TRUE(full);
    auto viewer = full->Clone();
    TestWindow window(100, 100, 200, 140);
    auto stripes = [&] {
        for (int x = 0; x < 200; x += 2) window.Fill(0x00FF00UL + static_cast<unsigned long>(x), x, 0, 1, 140);
    };
    stripes();
    Poll(viewer, 16);
    const DWORD background = CBitmapConverter::ToRgb32(16, CBitmapConverter::FromRgb32(16, 0x336699));
    // Down and right, then back: the band left above (below) the window and the columns
    // left at its side, in the rows it still covers.
    for (auto to : {std::pair{110, 120}, std::pair{100, 100}}) {
        window.Move(to.first, to.second);
        stripes();
        auto changes = window_->GetDisplayStateChanges(16, 0);
        ASSERT_TRUE(changes);
        int solids = 0;
        for (int m = 0; m < changes->get_MonitorChanges()->get_Count(); ++m) {
            auto records = changes->get_MonitorChanges()->get_Item(m)->get_Changes();
            for (int i = 0; i < records->get_Count(); ++i)
                if (auto* solid = dynamic_cast<CSolidRectChange*>(records->get_Item(i).get()))
                    solids += solid->get_Colour() == background ? 1 : 0;
        }
        EXPECT_GE(solids, 2) << to.first;
        ASSERT_EQ(changes->Apply(viewer), 1);
        auto oracle = CBitmapConverter::ConvertImageDepth(XwdRoot(), 16);
        ASSERT_TRUE(oracle);
        EXPECT_TRUE(SameBytes(viewer->GetFirstMonitorImage(), oracle)) << to.first;
    }
}

TEST_F(DamageDisplayWindowTest, NewDepthOrMaskNeedsAFullState) {
    ASSERT_TRUE(window_->GetDisplayState(16, 0));
    EXPECT_FALSE(window_->GetDisplayStateChanges(32, 0));
    EXPECT_FALSE(window_->GetDisplayStateChanges(16, 3));
    EXPECT_TRUE(window_->GetDisplayStateChanges(16, 0));
}

TEST(DisplayWindowFactoryTest, DamageWhereOfferedAndFullFrameWhenOverridden) {
    XvfbServer server;
    REQUIRE_XVFB(server);
    unsetenv("QUOLVEX_CAPTURE");
    EXPECT_NE(dynamic_cast<CDamageDisplayWindow*>(CDisplayWindowFactory::Create().get()), nullptr);
    auto full = CDisplayWindowFactory::Create(CaptureSource::FullFrame);
    ASSERT_TRUE(full);
    EXPECT_EQ(dynamic_cast<CDamageDisplayWindow*>(full.get()), nullptr);
    setenv("QUOLVEX_CAPTURE", "full", 1);
    EXPECT_EQ(dynamic_cast<CDamageDisplayWindow*>(CDisplayWindowFactory::Create().get()), nullptr);
    setenv("QUOLVEX_CAPTURE", "damage", 1);
    EXPECT_NE(dynamic_cast<CDamageDisplayWindow*>(CDisplayWindowFactory::Create().get()), nullptr);
    unsetenv("QUOLVEX_CAPTURE");
}

TEST(DisplayWindowFactoryTest, ServerWithoutDamageGetsFullFrameCapture) {
    XvfbServer server("640x480x24", "DAMAGE");
    REQUIRE_XVFB(server);
    auto window = CDisplayWindowFactory::Create();
    ASSERT_TRUE(window);
    EXPECT_EQ(dynamic_cast<CDamageDisplayWindow*>(window.get()), nullptr);
}

TEST(DamageDisplayWindowMonitorsTest, DamageReachesOnlyTheMonitorDrawnOn) {
    XvfbServer server("640x480x24");
    REQUIRE_XVFB(server);
    RunTool("xrandr --setmonitor left 320/100x480/100+0+0 none && xrandr --setmonitor right 320/100x480/100+320+0 none");
    Base::SmartPtr<CDamageDisplayWindow> window(new CDamageDisplayWindow());
    ASSERT_EQ(window->StartSession(0), 1);
    RunTool("xdotool mousemove 5 5");
    auto full = window->GetDisplayState(32, 3);
    ASSERT_TRUE(full);
    ASSERT_EQ(full->get_MonitorStates()->get_Count(), 2);
    auto viewer = full->Clone();
    {
        TestWindow across(300, 100, 40, 20);
        across.Fill(0xABCDEF, 0, 0, 40, 20);
        auto both = window->GetDisplayStateChanges(32, 3);
        ASSERT_TRUE(both);
        EXPECT_EQ(both->get_MonitorChanges()->get_Count(), 2);
        ASSERT_EQ(both->Apply(viewer), 1);

        across.Fill(0x010203, 25, 5, 4, 4);
        auto right = window->GetDisplayStateChanges(32, 3);
        ASSERT_TRUE(right);
        ASSERT_EQ(right->get_MonitorChanges()->get_Count(), 1);
        EXPECT_EQ(right->get_MonitorChanges()->get_Item(0)->get_MonitorId(), 2u);
        EXPECT_EQ(RecordRects(right), (std::vector<std::vector<LONG>>{{5, 105, 8, 108}}));
        ASSERT_EQ(right->Apply(viewer), 1);
    }
    auto unmapped = window->GetDisplayStateChanges(32, 3);
    ASSERT_TRUE(unmapped);
    ASSERT_EQ(unmapped->Apply(viewer), 1);
    // The two monitors side by side give the root window that xwd sees.
    auto oracle = XwdRoot();
    ASSERT_TRUE(oracle);
    for (int m = 0; m < 2; ++m) {
        auto monitor = viewer->get_MonitorStates()->get_Item(m);
        EXPECT_TRUE(SameBytes(monitor->get_Image(), oracle->CopySubImage(new CDisplayRect(320 * m, 0, 320 * m + 319, 479))))
            << m;
    }
}
