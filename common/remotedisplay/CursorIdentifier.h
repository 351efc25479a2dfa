#pragma once
#include "base/Dictionary.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "base/WinTypes.h"

namespace RemoteDisplay {

// Names the captured side's pointer shape by a standard cursor number, so that the
// viewer shows the same shape without any cursor picture being sent. The X server
// names cursors (the cursor font's names such as "left_ptr", "xterm", "watch", and
// the theme names such as "default", "text", "pointer"); each known name maps to one
// of sixteen numbers:
//   32512 arrow, 32513 text beam, 32514 wait, 32515 cross, 32516 up arrow, 32640 size,
//   32641 icon, 32642 size NW-SE, 32643 size NE-SW, 32644 size W-E, 32645 size N-S,
//   32646 size all, 32648 no, 32649 hand, 32650 arrow with wait, 32651 help.
// Any other cursor (an application's own) counts as the arrow, 32512.
class CCursorIdentifier : public virtual Base::Object {
public:
    static constexpr DWORD kArrow = 32512;

    // An empty map: every name gives the arrow until Reset.
    CCursorIdentifier();

    // Rebuilds the map of names to numbers; returns 1.
    int Reset();
    // The number for an X cursor name, or 32512 for a name that is not in the map.
    DWORD GetCursorId(const Base::String& cursorName) const;
    // The X cursor font's name for a standard number ("left_ptr" for 32512), for the
    // side that shows the cursor; "left_ptr" for a number that is not standard.
    static Base::String GetCursorName(DWORD cursorId);

private:
    Base::SmartPtr<Base::Dictionary<Base::String, DWORD>> map_;
};

} // namespace RemoteDisplay
