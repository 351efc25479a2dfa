/*
 * Picks the reader for a display-level record from a type code the caller has already read.
 */
#include "remotedisplay/DisplayStateChange.h"

#include "remotedisplay/ClipboardChange.h"
#include "remotedisplay/CursorChange.h"

namespace RemoteDisplay {

Base::SmartPtr<CDisplayStateChange> CDisplayStateChange::Deserialize(DisplayChangeType type, Base::Stream* s) {
    switch (type) {
    case DisplayChangeType::Cursor: return CCursorChange::Deserialize(s);
    case DisplayChangeType::Clipboard: return CClipboardChange::Deserialize(s);
    // Nothing is consumed here, and records carry no length, so the caller cannot skip to the next
    // one.
    default: return nullptr;
    }
}

} // namespace RemoteDisplay
