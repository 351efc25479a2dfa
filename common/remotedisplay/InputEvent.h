#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/Stream.h"
#include "remotedisplay/RemoteDisplayTypes.h"

namespace RemoteDisplay {

// A mouse or keyboard event the viewer sends to the captured PC. On the wire: the
// 32-bit event type, then the event's body.
class CInputEvent : public virtual Base::Object {
public:
    virtual InputEventType GetType() { return InputEventType::None; }
    // Writes the body (not the type); returns 1. A null stream throws
    // ArgumentNullException "Argument s is NULL".
    virtual int Serialize(Base::Stream* s) = 0;
    // Reads the body into this event; returns 1. A short read throws IOException
    // "ReadPrimitive failed".
    virtual int Deserialize(Base::Stream* s) = 0;

    // The sender's form: the type, then the body.
    int Write(Base::Stream* s);
    // The receiver's form: reads the type and the body of a mouse or keyboard event;
    // null for any other type.
    static Base::SmartPtr<CInputEvent> Read(Base::Stream* s);
};

} // namespace RemoteDisplay
