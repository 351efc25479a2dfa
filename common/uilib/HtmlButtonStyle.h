#pragma once
#include "uilib/FontStyle.h"

namespace UILib {

// The look of a link button: the font style of its text, and the one used while it
// is held down. The styles are not owned; they live in the application resources.
class CHtmlButtonStyle {
public:
    // Null styles throw ArgumentNullException "Argument Normal is NULL" and
    // "Argument Pressing is NULL".
    CHtmlButtonStyle(CFontStyle* Normal, CFontStyle* Pressing);

    CFontStyle* Normal;
    CFontStyle* Pressing;
};

} // namespace UILib
