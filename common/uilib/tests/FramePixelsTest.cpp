// The frame of an item view, read back pixel by pixel at the process's device pixel
// ratio (run at 1 and at 1.5), where the view's edges fall on and between device
// pixels.
#include "uilib/DevicePixelFrameStyle.h"

#include <QApplication>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace UILib;

// Darker than the view's white and the window's grey: a frame line.
bool IsLine(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 0xD0; }

TEST(FramePixels, AFramedTreeViewShowsAllFourLinesWhereverItLies) {
    CDevicePixelFrameStyle style;
    // Origins and sizes that put the edges on whole and on half device pixels at 1.5.
    for (int x : {10, 11}) {
        for (int width : {200, 201}) {
            QWidget window;
            window.resize(300, 300);
            auto* view = new QTreeWidget(&window);
            view->setStyle(&style);
            view->setHeaderHidden(true);
            view->setGeometry(x, x + 1, width, width - 3);
            window.show();
            const double ratio = view->devicePixelRatioF();
            const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QRect g = view->geometry();
            // The whole device pixels the view covers; a pixel it covers in part may be
            // cut off on screen.
            const int left = static_cast<int>(std::ceil(g.x() * ratio));
            const int top = static_cast<int>(std::ceil(g.y() * ratio));
            const int right = static_cast<int>(std::floor((g.x() + g.width()) * ratio)) - 1;
            const int bottom = static_cast<int>(std::floor((g.y() + g.height()) * ratio)) - 1;
            const int midX = (left + right) / 2, midY = (top + bottom) / 2;
            // At a whole ratio the line may lie one pixel in from the edge (a line as
            // wide as the ratio, drawn inside the frame's rectangle).
            const int in = ratio == std::floor(ratio) && ratio > 1 ? 1 : 0;
            const auto at = [&](const char* edge) {
                return ::testing::Message() << edge << " line, x " << x << " width " << width << " ratio " << ratio;
            };
            EXPECT_TRUE(IsLine(image, left, midY) || IsLine(image, left + in, midY)) << at("left");
            EXPECT_TRUE(IsLine(image, midX, top) || IsLine(image, midX, top + in)) << at("top");
            EXPECT_TRUE(IsLine(image, right, midY) || IsLine(image, right - in, midY)) << at("right");
            EXPECT_TRUE(IsLine(image, midX, bottom) || IsLine(image, midX, bottom - in)) << at("bottom");
            // Inside the lines the view's white background.
            EXPECT_EQ(image.pixel(midX, midY), qRgb(255, 255, 255)) << at("middle");
        }
    }
}

} // namespace
