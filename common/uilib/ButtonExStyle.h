#pragma once
#include "base/SmartPtr.h"
#include "uilib/ButtonTextStyle.h"
#include "uilib/ColorRef.h"

namespace UILib {

// The look that big buttons share: rounded corners, a border and a vertical
// gradient per state, and up to three text lines.
class CButtonExStyle : public virtual Base::Object {
public:
    struct Gradient {
        COLORREF Top = 0;
        COLORREF Bottom = 0;
    };

    int CornerSize = 0;
    COLORREF Border = 0;
    Gradient Normal;
    Gradient Hover;
    Gradient Pressed;
    Base::SmartPtr<CButtonTextStyle> Caption;
    Base::SmartPtr<CButtonTextStyle> SubCaption;
    Base::SmartPtr<CButtonTextStyle> ThirdText;
};

} // namespace UILib
