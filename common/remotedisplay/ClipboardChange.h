#pragma once
#include "remotedisplay/ClipboardState.h"
#include "remotedisplay/DisplayStateChange.h"

namespace RemoteDisplay {

// New clipboard text from the other PC.
class CClipboardChange : public CDisplayStateChange {
public:
    // A null state throws ArgumentNullException "Argument clipboardState is NULL".
    explicit CClipboardChange(Base::SmartPtr<CClipboardState> clipboardState);

    Base::SmartPtr<CClipboardState> get_ClipboardState() const { return clipboard_; }

    // Makes the record's clipboard state the state's waiting clipboard text; a later
    // record replaces an earlier one.
    int Apply(const Base::SmartPtr<CDisplayState>& displayState) override;
    int Serialize(Base::Stream* s) override;
    DisplayChangeType GetType() override { return DisplayChangeType::Clipboard; }

    // Null when the clipboard state is refused (CClipboardState::Deserialize).
    static Base::SmartPtr<CClipboardChange> Deserialize(Base::Stream* s);

private:
    Base::SmartPtr<CClipboardState> clipboard_;
};

} // namespace RemoteDisplay
