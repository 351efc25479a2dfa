/*
 * Carries a new pointer state from a stream into a display state by replacing the old one whole.
 */
#include "remotedisplay/CursorChange.h"

#include "remotedisplay/DisplayState.h"

namespace RemoteDisplay {

int CCursorChange::Apply(const Base::SmartPtr<CDisplayState>& displayState) {
    // Tested first because set_CursorState throws on null; here a missing part gives 0 instead.
    if (cursor_.IsNull() || displayState.IsNull())
        return 0;
    displayState->set_CursorState(cursor_);
    return 1;
}

int CCursorChange::Serialize(Base::Stream* s) {
    if (cursor_.IsNull())
        return 0;
    return cursor_->Serialize(s);
}

Base::SmartPtr<CCursorChange> CCursorChange::Deserialize(Base::Stream* s) {
    return new CCursorChange(CCursorState::Deserialize(s));
}

} // namespace RemoteDisplay
