#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "remotedisplay/CursorIdentifier.h"
#include "remotedisplay/CursorState.h"
#include "x11/X11Display.h"

namespace RemoteDisplay {

// Reads the pointer of the X server: its position on the root window and the name
// that the cursor in use carries (XFixes), as a standard cursor number.
class CX11CursorSource : public virtual Base::Object {
public:
    // A null display throws ArgumentNullException "Argument display is NULL".
    explicit CX11CursorSource(Base::SmartPtr<CX11Display> display);

    // The pointer now; null when the pointer cannot be queried. A cursor without a
    // name, or without XFixes, counts as the arrow.
    Base::SmartPtr<CCursorState> GetCursorState(const CCursorIdentifier& identifier);

private:
    Base::String CursorName();

    Base::SmartPtr<CX11Display> display_;
    bool hasXFixes_ = false;
};

} // namespace RemoteDisplay
