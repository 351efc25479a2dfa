#pragma once
#include "uilib/ColorRef.h"

#include <QBrush>
#include <QImage>
#include <QSize>

namespace UILib {

// The big buttons' background: row y of h rows has, in every channel,
// from + (to - from) * y / h (integer division, truncated toward zero).
class CVerticalGradient {
public:
    static QImage Image(QSize size, COLORREF from, COLORREF to);
    // A pattern brush of that image, to fill shapes laid over the same rectangle.
    static QBrush Brush(QSize size, COLORREF from, COLORREF to);
};

} // namespace UILib
