/*
 * Copies a style in two steps, the base part by assignment and then its own fields.
 */
#include "uilib/RichButtonExStyle.h"

namespace UILib {

Base::SmartPtr<CRichButtonExStyle> CRichButtonExStyle::Clone() const {
    Base::SmartPtr<CRichButtonExStyle> copy(new CRichButtonExStyle);
    // This covers base fields only; a field added to this class needs its own line below.
    static_cast<CButtonExStyle&>(*copy) = static_cast<const CButtonExStyle&>(*this);
    copy->ImageIndex = ImageIndex;
    copy->ImageRect = ImageRect;
    return copy;
}

} // namespace UILib
