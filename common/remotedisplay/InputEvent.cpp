/*
 * Puts the type in front of an event's body so that the receiver can create the matching class
 * before reading the rest.
 */
#include "remotedisplay/InputEvent.h"

#include "base/Primitive.h"
#include "remotedisplay/KeyboardInputEvent.h"
#include "remotedisplay/MouseInputEvent.h"

namespace RemoteDisplay {

int CInputEvent::Write(Base::Stream* s) {
    Base::WritePrimitive(s, GetType());
    return Serialize(s);
}

// For an unknown type only the type is consumed; the body stays in the stream.
Base::SmartPtr<CInputEvent> CInputEvent::Read(Base::Stream* s) {
    InputEventType type{};
    Base::ReadPrimitive(s, type);
    Base::SmartPtr<CInputEvent> event;
    if (type == InputEventType::Mouse)
        event = new CMouseInputEvent();
    else if (type == InputEventType::Keyboard)
        event = new CKeyboardInputEvent();
    else
        return nullptr;
    event->Deserialize(s);
    return event;
}

} // namespace RemoteDisplay
