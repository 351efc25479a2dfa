/*
 * Builds a gradient as an image row by row, blending each colour channel separately, and wraps it
 * as a brush.
 */
#include "uilib/VerticalGradient.h"

namespace UILib {
namespace {

// A COLORREF holds red in its low byte, so shifts 0, 8 and 16 give red, green and blue.
int Channel(COLORREF colour, int shift) { return static_cast<int>((colour >> shift) & 0xFF); }

int Step(COLORREF from, COLORREF to, int shift, int y, int h) {
    const int a = Channel(from, shift);
    // From 0 to 255 over 4 rows gives 0, 63, 127, 191; the end colour itself is not reached.
    return a + (Channel(to, shift) - a) * y / h;
}

} // namespace

QImage CVerticalGradient::Image(QSize size, COLORREF from, COLORREF to) {
    // At least one row, so Step never divides by zero.
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    const int h = image.height();
    for (int y = 0; y < h; ++y) {
        const QRgb row = qRgb(Step(from, to, 0, y, h), Step(from, to, 8, y, h), Step(from, to, 16, y, h));
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = row;
    }
    return image;
}

QBrush CVerticalGradient::Brush(QSize size, COLORREF from, COLORREF to) { return QBrush(Image(size, from, to)); }

} // namespace UILib
