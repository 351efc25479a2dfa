/*
 * Compares pointer states and moves them through a stream. Writer and reader must keep the same
 * field order: x, y, cursor number.
 */
#include "remotedisplay/CursorState.h"

#include "base/Primitive.h"

namespace RemoteDisplay {

bool CCursorState::Equals(Base::Object* other) {
    // The cast gives null for a null argument as well as for another type, so both compare
    // unequal.
    auto* cursor = dynamic_cast<CCursorState*>(other);
    return cursor != nullptr && cursor->x_ == x_ && cursor->y_ == y_ && cursor->cursorId_ == cursorId_;
}

int CCursorState::Serialize(Base::Stream* s) const {
    Base::WritePrimitive(s, x_);
    Base::WritePrimitive(s, y_);
    Base::WritePrimitive(s, cursorId_);
    return 1;
}

Base::SmartPtr<CCursorState> CCursorState::Deserialize(Base::Stream* s) {
    LONG x = 0, y = 0;
    DWORD id = 0;
    Base::ReadPrimitive(s, x);
    Base::ReadPrimitive(s, y);
    Base::ReadPrimitive(s, id);
    return new CCursorState(x, y, id);
}

} // namespace RemoteDisplay
