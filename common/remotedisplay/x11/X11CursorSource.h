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

    // For a caller that reads the X server's notices of cursor changes (XFixes
    // DisplayCursorNotify, which it selects itself): the cursor's name is read once and
    // kept, saving a round trip per call, until ForgetName says that the cursor changed.
    void KeepName() { keepName_ = true; }
    void ForgetName() { nameKnown_ = false; }

private:
    Base::String CursorName();

    Base::SmartPtr<CX11Display> display_;
    bool hasXFixes_ = false;
    bool keepName_ = false;
    bool nameKnown_ = false;
    Base::String name_;
};

} // namespace RemoteDisplay
