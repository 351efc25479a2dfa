/*
 * Writes and reads a key event in the same field order, the 4-byte event type and then the 2-byte
 * key code.
 */
#include "remotedisplay/KeyboardInputEvent.h"

#include "base/Primitive.h"

namespace RemoteDisplay {

int CKeyboardInputEvent::Serialize(Base::Stream* s) {
    Base::WritePrimitive(s, eventType_);
    Base::WritePrimitive(s, virtualKey_);
    return 1;
}

int CKeyboardInputEvent::Deserialize(Base::Stream* s) {
    Base::ReadPrimitive(s, eventType_);
    Base::ReadPrimitive(s, virtualKey_);
    return 1;
}

} // namespace RemoteDisplay
