// What the owner-drawn buttons put on screen, read back pixel by pixel at the
// process's device pixel ratio (run at 1 and at 1.5).
#include "uilib/ApplicationResources.h"
#include "uilib/FlatButton.h"
#include "uilib/SvgButtonEx.h"
#include "uilib/VerticalGradient.h"

#include <QApplication>
#include <QEnterEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace UILib;

QImage Grab(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

QRgb Rgb(COLORREF c) { return ToQColor(c).rgb() | 0xFF000000u; }

struct Sample {
    const char* state;
    COLORREF fill;
};

TEST(FlatButtonPixels, NormalHoverAndPressedFillsBorderAndCorners) {
    QWidget window;
    window.resize(200, 80);
    auto* button = new CFlatButton(&window);
    button->setGeometry(10, 10, 120, 40);
    button->SetButtonStyle(CApplicationResources::Instance().FlatButtonStyle);
    window.show();
    const double ratio = button->devicePixelRatioF();
    const int w = static_cast<int>(std::ceil(120 * ratio)), h = static_cast<int>(std::ceil(40 * ratio));

    const auto& style = *CApplicationResources::Instance().FlatButtonStyle;
    for (const Sample& s : {Sample{"normal", style.Normal}, Sample{"hover", style.Hover}, Sample{"pressed", style.Pressed}}) {
        const std::string state = s.state;
        if (state == "hover") {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(15, 15));
            QCoreApplication::sendEvent(button, &enter);
        } else if (state == "pressed") {
            button->setDown(true); // pressed wins over hover
        }
        const QImage image = Grab(*button);
        ASSERT_EQ(image.size(), QSize(w, h)) << state;
        // The fill, just inside the left border and between the text and the edge.
        EXPECT_EQ(image.pixel(4, h / 2), Rgb(s.fill)) << state << " ratio " << ratio;
        EXPECT_EQ(image.pixel(w / 2, 3), Rgb(s.fill)) << state;
        // The border runs along the straight edges.
        EXPECT_EQ(image.pixel(w / 2, 0), Rgb(style.Border)) << state;
        EXPECT_EQ(image.pixel(0, h / 2), Rgb(style.Border)) << state;
        // Outside the rounded corner the white background shows.
        EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255)) << state;
        // The corner ellipse is 10 pixels at 96 DPI, scaled with the DPI: its curve
        // still leaves white just inside the corner along the diagonal at ratio 1.5.
        const int cornerInset = ratio > 1.0 ? 2 : 1;
        EXPECT_EQ(image.pixel(cornerInset - 1, cornerInset - 1), qRgb(255, 255, 255)) << state;
        // The caption is drawn in the text colour somewhere in the middle.
        bool dark = false;
        for (int x = w / 4; x < 3 * w / 4 && !dark; ++x)
            for (int y = h / 4; y < 3 * h / 4 && !dark; ++y)
                dark = qGray(image.pixel(x, y)) < 100;
        EXPECT_EQ(dark, !button->text().isEmpty()) << state;
        if (state == "normal")
            button->setText(QStringLiteral("&Continue"));
    }
}

// A button at a place and of a size that fall between device pixels (at ratio 1.5)
// keeps its right and bottom borders on screen: none is drawn in a pixel the window
// cuts off.
TEST(FlatButtonPixels, TheBordersShowWhereTheButtonEndsBetweenDevicePixels) {
    QWidget window;
    window.resize(200, 80);
    auto* button = new CFlatButton(&window);
    button->setGeometry(55, 11, 85, 29);
    button->SetButtonStyle(CApplicationResources::Instance().FlatButtonStyle);
    window.show();
    const double ratio = button->devicePixelRatioF();
    const QImage image = Grab(window);
    // Darker than the fill: the border, whole or blended into its pixel.
    const auto border = [&](int x, int y) { return qGray(image.pixel(x, y)) < 225; };
    const int right = static_cast<int>(std::floor((55 + 85) * ratio)) - 1;
    const int bottom = static_cast<int>(std::floor((11 + 29) * ratio)) - 1;
    const int midX = static_cast<int>((55 + 42) * ratio), midY = static_cast<int>((11 + 14) * ratio);
    EXPECT_TRUE(border(right, midY) || border(right - 1, midY)) << "right border, ratio " << ratio;
    EXPECT_TRUE(border(midX, bottom) || border(midX, bottom - 1)) << "bottom border, ratio " << ratio;
}

TEST(FlatButtonPixels, ABigButtonFillsItsStateGradientRowByRow) {
    QWidget window;
    window.resize(400, 120);
    auto* button = new CSvgButtonEx(&window);
    button->setGeometry(0, 0, 360, 100);
    button->SetButtonStyle(CApplicationResources::Instance().SvgButtonStyle);
    window.show();
    const QImage image = Grab(*button);
    const auto& g = CApplicationResources::Instance().SvgButtonStyle->Normal;
    const QImage expected = CVerticalGradient::Image(image.size(), g.Top, g.Bottom);
    const int x = image.width() - 20; // right of every text rectangle
    for (int y : {image.height() / 4, image.height() / 2, 3 * image.height() / 4})
        EXPECT_EQ(image.pixel(x, y), expected.pixel(x, y)) << y;
    // The formula: row y of h is from + (to - from) * y / h, truncated (red is the low byte).
    const QImage rows = CVerticalGradient::Image(QSize(1, 10), 0x000010, 0x0000FF);
    EXPECT_EQ(qRed(rows.pixel(0, 0)), 0x10);
    EXPECT_EQ(qRed(rows.pixel(0, 5)), 0x10 + (0xFF - 0x10) * 5 / 10);
    EXPECT_EQ(qRed(rows.pixel(0, 9)), 0x10 + (0xFF - 0x10) * 9 / 10);
}

} // namespace
