/*
 * Writes and reads a pointer event as four 4-byte fields, type, x, y and data; the two methods
 * must keep the same order to understand each other.
 */
#include "remotedisplay/MouseInputEvent.h"

#include "base/Primitive.h"

namespace RemoteDisplay {

int CMouseInputEvent::Serialize(Base::Stream* s) {
    Base::WritePrimitive(s, eventType_);
    Base::WritePrimitive(s, x_);
    Base::WritePrimitive(s, y_);
    Base::WritePrimitive(s, data_);
    return 1;
}

int CMouseInputEvent::Deserialize(Base::Stream* s) {
    Base::ReadPrimitive(s, eventType_);
    Base::ReadPrimitive(s, x_);
    Base::ReadPrimitive(s, y_);
    Base::ReadPrimitive(s, data_);
    return 1;
}

} // namespace RemoteDisplay
