#pragma once
#include "base/Object.h"
#include "uilib/ColorRef.h"

namespace UILib {

// The look of CFlatButton: rounded corners (ellipse size in pixels at 96 DPI), a
// border, one fill per state and the text colour.
class CFlatButtonStyle : public virtual Base::Object {
public:
    int CornerSize = 0;
    COLORREF Border = 0;
    COLORREF Normal = 0;
    COLORREF Hover = 0;
    COLORREF Pressed = 0;
    COLORREF Text = 0;
};

} // namespace UILib
