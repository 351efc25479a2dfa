#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/Stream.h"
#include "base/WinTypes.h"

namespace RemoteDisplay {

// The captured side's mouse pointer: its position on the virtual desktop and its
// standard cursor number (CCursorIdentifier). Immutable; equal to another cursor state
// with the same three values.
class CCursorState : public virtual Base::Object {
public:
    CCursorState(LONG x, LONG y, DWORD cursorId) : x_(x), y_(y), cursorId_(cursorId) {}

    LONG get_X() const { return x_; }
    LONG get_Y() const { return y_; }
    DWORD get_CursorId() const { return cursorId_; }

    bool Equals(Base::Object* other) override;

    // x, y and the cursor number: 12 bytes; returns 1.
    int Serialize(Base::Stream* s) const;
    // Reads the 12 bytes; a short read throws IOException "ReadPrimitive failed".
    static Base::SmartPtr<CCursorState> Deserialize(Base::Stream* s);

private:
    LONG x_;
    LONG y_;
    DWORD cursorId_;
};

} // namespace RemoteDisplay
