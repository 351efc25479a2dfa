#pragma once
#include "base/String.h"
#include "uilib/ButtonExStyle.h"

namespace UILib {

// The look of CSvgButtonEx: the shared big-button look plus an SVG icon placed at the
// icon rectangle's left and top (pixels at 96 DPI).
class CSvgButtonExStyle : public CButtonExStyle {
public:
    // A copy with every field copied; the text styles are shared, not copied.
    Base::SmartPtr<CSvgButtonExStyle> Clone() const;

    Base::String Icon;
    RECT IconRect{0, 0, 0, 0};
};

} // namespace UILib
