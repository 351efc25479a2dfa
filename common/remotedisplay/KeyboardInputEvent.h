#pragma once
#include "base/WinTypes.h"
#include "remotedisplay/InputEvent.h"

namespace RemoteDisplay {

// A key going down or up, named by its Windows virtual-key code. Body: 6 bytes.
class CKeyboardInputEvent : public CInputEvent {
public:
    CKeyboardInputEvent() = default;
    CKeyboardInputEvent(KeyboardEventType eventType, WORD virtualKey) : eventType_(eventType), virtualKey_(virtualKey) {}

    InputEventType GetType() override { return InputEventType::Keyboard; }
    int Serialize(Base::Stream* s) override;
    int Deserialize(Base::Stream* s) override;

    KeyboardEventType get_EventType() const { return eventType_; }
    WORD get_VirtualKey() const { return virtualKey_; }

private:
    KeyboardEventType eventType_ = KeyboardEventType::KeyDown;
    WORD virtualKey_ = 0;
};

} // namespace RemoteDisplay
