#pragma once
#include "base/SmartPtr.h"
#include "uilib/FontStyle.h"

namespace UILib {

// One text line of a big button: its font style, its rectangle (pixels at 96 DPI,
// relative to the button) and its DrawText format.
class CButtonTextStyle : public virtual Base::Object {
public:
    // A null style throws ArgumentNullException "Argument style is NULL".
    CButtonTextStyle(Base::SmartPtr<CFontStyle> style, RECT rect, UINT format);

    Base::SmartPtr<CFontStyle> Style;
    RECT Rect;
    UINT Format;
};

} // namespace UILib
