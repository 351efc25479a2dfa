// Scaling of 96-DPI sizes to a window's DPI (96 x its device pixel ratio). The test
// binary runs once at ratio 1 and once at 1.5 (QT_SCALE_FACTOR).
#include "uilib/DpiUtil.h"
#include "uilib/FontStyle.h"
#include "uilib/MulDiv.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <climits>

namespace {

// Halves go away from zero: 69 * 144 / 96 is 103.5 and gives 104, and 5 * -1 / 2 is -2.5 and gives
// -3. A zero divisor or a result too large for int gives -1. Only the result has to fit, not the
// product: INT_MAX * 2 / 2 gives INT_MAX.
TEST(MulDiv, RoundsToNearestAwayFromZeroAndRefusesWhatDoesNotFit) {
    struct Case {
        int a, b, c, expected;
    } cases[] = {
        {10, 144, 96, 15},  {69, 144, 96, 104}, {12, 144, 96, 18}, {350, 144, 96, 525}, {50, 144, 96, 75},
        {8, 96, 72, 11},    {8, 144, 72, 16},   {1, 1, 2, 1},      {-1, 1, 2, -1},      {3, 1, 2, 2},
        {-3, 1, 2, -2},     {5, -1, 2, -3},     {7, 0, 3, 0},      {1, 1, 0, -1},       {INT_MAX, 2, 1, -1},
        {INT_MAX, 2, 2, INT_MAX}, {100000, 100000, 100000, 100000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UILib::MulDiv(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
}

// The expected rectangles are built from inclusive corner points, while RECT's right and bottom
// are exclusive. At 120 DPI the right edge 350 scales to 437.5, rounds to 438 and so appears as
// 437. Font heights are negative: 8 points at 120 DPI is 13.33, giving -13.
TEST(DpiConverter, ScalesSizesRectanglesAndFontHeights) {
    struct Case {
        int dpi, corner, font8;
        QRect caption;
    } cases[] = {
        {96, 10, -11, QRect(QPoint(69, 12), QPoint(349, 49))},
        {120, 13, -13, QRect(QPoint(86, 15), QPoint(437, 62))},
        {144, 15, -16, QRect(QPoint(104, 18), QPoint(524, 74))},
    };
    for (const Case& c : cases) {
        UILib::CDpiConverter converter(c.dpi);
        EXPECT_EQ(converter.Scale(10), c.corner) << c.dpi;
        EXPECT_EQ(converter.Scale(RECT{69, 12, 350, 50}), c.caption) << c.dpi;
        EXPECT_EQ(UILib::CFontStyle::FontHeight(8, c.dpi), c.font8) << c.dpi;
    }
    // A DPI of 0 falls back to 96.
    EXPECT_EQ(UILib::CDpiConverter(0).get_Dpi(), 96);
}

TEST(DpiUtil, AWindowsDpiIs96TimesItsDevicePixelRatio) {
    QWidget window;
    window.resize(100, 40);
    window.show();
    const double ratio = window.devicePixelRatioF();
    // Stops the test at any other ratio, since the expected DPI below is worked out for these two
    // only.
    ASSERT_TRUE(ratio == 1.0 || ratio == 1.5) << "run at ratio 1 or 1.5, got " << ratio;

    auto util = UILib::CDpiUtil::GetInstance();
    EXPECT_EQ(util.get(), UILib::CDpiUtil::GetInstance().get());
    const int dpi = ratio == 1.0 ? 96 : 144;
    EXPECT_EQ(util->CreateConverter(&window)->get_Dpi(), dpi);
    EXPECT_FLOAT_EQ(util->GetScale(&window).x, static_cast<float>(ratio));
    EXPECT_FLOAT_EQ(util->GetScale(&window).y, static_cast<float>(ratio));
    // Without a window the converter uses 96 DPI and the scale is 1.
    EXPECT_EQ(util->CreateConverter(nullptr)->get_Dpi(), 96);
    EXPECT_FLOAT_EQ(util->GetScale(nullptr).x, 1.0f);
    EXPECT_EQ(UILib::CDpiUtil::DpiOfRatio(1.25), 120);
}

} // namespace
