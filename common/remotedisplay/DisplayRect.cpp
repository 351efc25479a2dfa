/*
 * Moves rectangles through a stream as left, top, right, bottom, and compares RECTs by value.
 */
#include "remotedisplay/DisplayRect.h"

#include "base/Primitive.h"

#include <cstdint>

namespace RemoteDisplay {

int CDisplayRect::Serialize(Base::Stream* s) const {
    // Narrowing keeps the low 16 bits: 40000 goes out as 0x9C40 and would come back as -25536.
    for (LONG v : {left_, top_, right_, bottom_})
        Base::WritePrimitive(s, static_cast<std::int16_t>(v));
    return 1;
}

Base::SmartPtr<CDisplayRect> CDisplayRect::Deserialize(Base::Stream* s) {
    std::int16_t v[4];
    for (std::int16_t& x : v)
        Base::ReadPrimitive(s, x);
    return new CDisplayRect(v[0], v[1], v[2], v[3]);
}

bool RectEquals(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace RemoteDisplay
