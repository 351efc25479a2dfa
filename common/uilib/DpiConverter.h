#pragma once
#include "base/Object.h"
#include "base/WinTypes.h"

#include <QFont>
#include <QRect>

namespace UILib {

// The DPI of one window: 96 times its device pixel ratio. Sizes given in pixels at
// 96 DPI become device pixels with MulDiv(value, dpi, 96).
class CDpiConverter : public virtual Base::Object {
public:
    // A dpi below 1 is taken as 96.
    explicit CDpiConverter(int dpi);

    int get_Dpi() const { return dpi_; }
    int Scale(int value) const;
    // Each coordinate scaled.
    QRect Scale(const RECT& rect) const;
    // The font as large in device pixels as it is in logical pixels at 96 DPI.
    QFont Scale(const QFont& font) const;

private:
    int dpi_;
};

} // namespace UILib
