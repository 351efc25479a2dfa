#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/Stream.h"
#include "base/WinTypes.h"

namespace RemoteDisplay {

// A rectangle of pixels whose right and bottom edges are INCLUDED: it covers
// right - left + 1 columns and bottom - top + 1 rows (a RECT excludes them).
// Immutable. On the wire each coordinate is a signed 16-bit value: the low 16 bits go
// out and come back sign-extended, so coordinates outside -32768..32767 do not survive.
class CDisplayRect : public virtual Base::Object {
public:
    CDisplayRect(LONG left, LONG top, LONG right, LONG bottom)
        : left_(left), top_(top), right_(right), bottom_(bottom) {}

    LONG get_Left() const { return left_; }
    LONG get_Top() const { return top_; }
    LONG get_Right() const { return right_; }
    LONG get_Bottom() const { return bottom_; }
    // Columns and rows covered, in 64 bits so that no pair of coordinates overflows;
    // 0 or less for an empty or inverted rectangle.
    INT64 GetWidth() const { return static_cast<INT64>(right_) - left_ + 1; }
    INT64 GetHeight() const { return static_cast<INT64>(bottom_) - top_ + 1; }

    // The 8 bytes; returns 1. A null stream throws ArgumentNullException "Argument s is NULL".
    int Serialize(Base::Stream* s) const;
    // Reads 8 bytes; a short read throws IOException "ReadPrimitive failed".
    static Base::SmartPtr<CDisplayRect> Deserialize(Base::Stream* s);

private:
    LONG left_, top_, right_, bottom_;
};

// Two RECTs are equal when all four values are.
bool RectEquals(const RECT& a, const RECT& b);

} // namespace RemoteDisplay
