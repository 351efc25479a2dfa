#pragma once
#include "remotedisplay/CursorState.h"
#include "remotedisplay/DisplayStateChange.h"

namespace RemoteDisplay {

// The pointer moved or changed shape.
class CCursorChange : public CDisplayStateChange {
public:
    explicit CCursorChange(Base::SmartPtr<CCursorState> cursorState) : cursor_(cursorState) {}

    Base::SmartPtr<CCursorState> get_CursorState() const { return cursor_; }

    // Makes the record's cursor state (shared, not copied) the state's; 0 for a record
    // without one.
    int Apply(const Base::SmartPtr<CDisplayState>& displayState) override;
    // The cursor state's 12 bytes; 0 for a record without one.
    int Serialize(Base::Stream* s) override;
    DisplayChangeType GetType() override { return DisplayChangeType::Cursor; }

    static Base::SmartPtr<CCursorChange> Deserialize(Base::Stream* s);

private:
    Base::SmartPtr<CCursorState> cursor_;
};

} // namespace RemoteDisplay
