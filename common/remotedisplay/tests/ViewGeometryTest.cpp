#include "remotedisplay/ViewGeometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace RemoteDisplay;

namespace {

std::string Describe(const BorderSize& b) {
    return std::to_string(b.left) + "," + std::to_string(b.right) + "," + std::to_string(b.top) + "," +
           std::to_string(b.bottom) + " " + std::to_string(b.width) + "x" + std::to_string(b.height);
}

} // namespace

TEST(ViewGeometry, PicturePlacementPerMode) {
    struct Case {
        LONG cw, ch;
        int mode;
        float zoom;
        RECT desktop;
        const char* expected;
    } cases[] = {
        // A small desktop fitted to a larger window: 1000 x 750 with 25 above and below.
        {1000, 800, 1, 1.0f, {0, 0, 640, 480}, "0,0,25,25 1000x750"},
        // A large desktop fitted to a smaller window, an odd margin split.
        {1001, 600, 1, 1.0f, {-1920, 0, 1920, 1080}, "0,0,159,160 1001x281"},
        {800, 600, 0, 1.0f, {0, 0, 640, 480}, "80,80,60,60 640x480"},
        {500, 600, 0, 1.0f, {0, 0, 640, 480}, "0,0,60,60 640x480"},
        {800, 600, 2, 1.0f, {0, 0, 640, 480}, "80,80,60,60 640x480"},
        {320, 600, 2, 1.0f, {0, 0, 640, 480}, "0,0,180,180 320x240"},
        {2000, 2000, 3, 2.0f, {0, 0, 640, 480}, "360,360,520,520 1280x960"},
        {800, 600, 4, 1.0f, {0, 0, 640, 480}, "0,0,0,0 0x0"},
        // Desktops the peer could describe that have no size, or more than 32 bits of it.
        {800, 600, 1, 1.0f, {0, 0, 0, 480}, "0,0,0,0 0x0"},
        {800, 600, 1, 1.0f, {10, 0, 5, 480}, "0,0,0,0 0x0"},
        {800, 600, 1, 1.0f, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, "0,0,0,0 0x0"},
        {800, 600, 1, 1.0f, {INT_MAX, INT_MAX, INT_MIN, INT_MIN}, "0,0,0,0 0x0"},
        {800, 600, 3, 1e30f, {0, 0, 640, 480}, "0,0,0,0 2147483647x1610612735"},
        {0, 600, 1, 1.0f, {0, 0, 640, 480}, "0,0,0,0 0x0"},
    };
    for (const Case& c : cases) {
        CViewGeometry geometry(c.cw, c.ch, c.mode, c.zoom);
        geometry.SetDesktop(c.desktop);
        EXPECT_EQ(Describe(geometry.GetBorderSize()), c.expected)
            << c.cw << "x" << c.ch << " mode " << c.mode << " desktop " << c.desktop.left << "," << c.desktop.top
            << "," << c.desktop.right << "," << c.desktop.bottom;
    }
    CViewGeometry none(800, 600, 1, 1.0f);
    EXPECT_EQ(Describe(none.GetBorderSize()), "0,0,0,0 0x0");
}

TEST(ViewGeometry, MappingBothWays) {
    CViewGeometry geometry(1000, 800, 1, 1.0f);
    geometry.SetDesktop(RECT{0, 0, 640, 480});
    POINT p{};
    ASSERT_TRUE(geometry.MapViewToRemote(500, 25, p));
    EXPECT_EQ(p.x, 320);
    EXPECT_EQ(p.y, 0);
    EXPECT_FALSE(geometry.MapViewToRemote(500, 24, p));   // the top margin
    EXPECT_FALSE(geometry.MapViewToRemote(500, 775, p));  // the bottom margin
    ASSERT_TRUE(geometry.MapViewToRemote(999, 774, p));
    EXPECT_EQ(p.x, 639);
    EXPECT_EQ(p.y, 479);
    ASSERT_TRUE(geometry.MapRemoteToView(320, 0, p));
    EXPECT_EQ(p.x, 500);
    EXPECT_EQ(p.y, 25);
    EXPECT_FALSE(geometry.MapRemoteToView(-1000, 0, p));

    // A desktop left of and above the origin maps into its own coordinates.
    geometry.SetDesktop(RECT{-1920, -1080, 0, 0});
    ASSERT_TRUE(geometry.MapViewToRemote(0, 119, p));
    EXPECT_EQ(p.x, -1920);
    EXPECT_EQ(p.y, -1080);

    // Extreme window coordinates and scroll positions overflow nothing.
    geometry.SetScroll(INT_MAX, INT_MAX);
    EXPECT_FALSE(geometry.MapViewToRemote(INT_MAX, INT_MAX, p));
    EXPECT_FALSE(geometry.MapRemoteToView(INT_MIN, INT_MIN, p));
    geometry.SetScroll(INT_MIN, INT_MIN);
    EXPECT_FALSE(geometry.MapViewToRemote(INT_MIN, INT_MIN, p));
    EXPECT_FALSE(geometry.MapRemoteToView(INT_MAX, INT_MAX, p));

    // A desktop without size maps nothing and divides by nothing.
    geometry.SetScroll(0, 0);
    geometry.SetDesktop(RECT{5, 5, 5, 5});
    EXPECT_FALSE(geometry.MapViewToRemote(10, 10, p));
    EXPECT_FALSE(geometry.MapRemoteToView(5, 5, p));

    // Without a desktop, window pixels are desktop pixels.
    geometry.ClearDesktop();
    ASSERT_TRUE(geometry.MapViewToRemote(12, 34, p));
    EXPECT_EQ(p.x, 12);
    EXPECT_EQ(p.y, 34);
}
