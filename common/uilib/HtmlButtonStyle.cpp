/*
 * Keeps two font style pointers and throws when either is null, testing Normal first.
 */
#include "uilib/HtmlButtonStyle.h"

#include "base/Exception.h"

namespace UILib {

CHtmlButtonStyle::CHtmlButtonStyle(CFontStyle* Normal, CFontStyle* Pressing) : Normal(Normal), Pressing(Pressing) {
    // In this body the names mean the parameters, which hide the members.
    if (Normal == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument Normal is NULL");
    if (Pressing == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument Pressing is NULL");
}

} // namespace UILib
