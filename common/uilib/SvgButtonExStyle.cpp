/*
 * Clones a style by assigning the base part whole and the icon fields singly, so a field added
 * here needs its own line.
 */
#include "uilib/SvgButtonExStyle.h"

namespace UILib {

Base::SmartPtr<CSvgButtonExStyle> CSvgButtonExStyle::Clone() const {
    Base::SmartPtr<CSvgButtonExStyle> copy(new CSvgButtonExStyle);
    static_cast<CButtonExStyle&>(*copy) = static_cast<const CButtonExStyle&>(*this);
    copy->Icon = Icon;
    copy->IconRect = IconRect;
    return copy;
}

} // namespace UILib
