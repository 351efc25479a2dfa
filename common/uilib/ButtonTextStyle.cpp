/*
 * Stores a text line's font style, rectangle and format, and throws when the font style is null.
 */
#include "uilib/ButtonTextStyle.h"

#include "base/Exception.h"

namespace UILib {

CButtonTextStyle::CButtonTextStyle(Base::SmartPtr<CFontStyle> style, RECT rect, UINT format)
    : Style(std::move(style)), Rect(rect), Format(format) {
    // Tests the member, since the parameter of almost the same name was moved from above.
    if (!Style)
        Base::Throw<Base::ArgumentNullException>(u"Argument style is NULL");
}

} // namespace UILib
