#pragma once
#include "uilib/ButtonExStyle.h"

namespace UILib {

// The big-button look without an icon, with an image index (-1: none) and rectangle.
class CRichButtonExStyle : public CButtonExStyle {
public:
    // A copy; the text styles are shared, not copied.
    Base::SmartPtr<CRichButtonExStyle> Clone() const;

    int ImageIndex = -1;
    RECT ImageRect{0, 0, 0, 0};
};

} // namespace UILib
