#pragma once
#include "base/WinTypes.h"
#include "remotedisplay/InputEvent.h"

namespace RemoteDisplay {

// A pointer event at a position on the captured desktop, in its pixels. Data is the
// wheel delta (a signed 16-bit value widened to 32 bits, 120 a notch) for the wheel,
// the button number (1 or 2) for the X buttons, else 0. Body: 16 bytes.
class CMouseInputEvent : public CInputEvent {
public:
    CMouseInputEvent() = default;
    CMouseInputEvent(MouseEventType eventType, LONG x, LONG y, DWORD data)
        : eventType_(eventType), x_(x), y_(y), data_(data) {}

    InputEventType GetType() override { return InputEventType::Mouse; }
    int Serialize(Base::Stream* s) override;
    int Deserialize(Base::Stream* s) override;

    MouseEventType get_EventType() const { return eventType_; }
    LONG get_X() const { return x_; }
    LONG get_Y() const { return y_; }
    DWORD get_Data() const { return data_; }

private:
    MouseEventType eventType_ = MouseEventType::Move;
    LONG x_ = 0;
    LONG y_ = 0;
    DWORD data_ = 0;
};

} // namespace RemoteDisplay
