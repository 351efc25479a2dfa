/*
 * Carries a clipboard state from the stream into the display state: Deserialize wraps what was
 * read, and Apply hands it on without looking at the text.
 */
#include "remotedisplay/ClipboardChange.h"

#include "base/Exception.h"
#include "remotedisplay/DisplayState.h"

namespace RemoteDisplay {

CClipboardChange::CClipboardChange(Base::SmartPtr<CClipboardState> clipboardState) : clipboard_(clipboardState) {
    if (clipboard_.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument clipboardState is NULL");
}

int CClipboardChange::Apply(const Base::SmartPtr<CDisplayState>& displayState) {
    if (displayState.IsNull())
        return 0;
    displayState->set_ClipboardState(clipboard_);
    return 1;
}

int CClipboardChange::Serialize(Base::Stream* s) { return clipboard_->Serialize(s); }

Base::SmartPtr<CClipboardChange> CClipboardChange::Deserialize(Base::Stream* s) {
    Base::SmartPtr<CClipboardState> state = CClipboardState::Deserialize(s);
    // The null test comes first because the constructor throws on a null state, whereas refused
    // input is reported by returning null.
    if (state.IsNull())
        return nullptr;
    return new CClipboardChange(state);
}

} // namespace RemoteDisplay
