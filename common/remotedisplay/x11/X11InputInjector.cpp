/*
 * Turns the viewer's input events into XTest requests. SendInputEvent takes the lock, picks the
 * handler by the event's type and flushes once the handler has queued its requests. SendKey and
 * PressButton keep keysDown_ and buttonsDown_ in step with what they send, and ReleaseAll turns
 * those records back into releases. The mutex is taken only in SendInputEvent and ReleaseAll: the
 * private methods count on their caller holding it and must not lock it again, since std::mutex is
 * not recursive.
 */
#include "x11/X11InputInjector.h"

#include "base/CLog.h"
#include "base/Exception.h"
#include "remotedisplay/KeyboardInputEvent.h"
#include "remotedisplay/MouseInputEvent.h"
#include "x11/VirtualKeyMap.h"
#include "x11/X11KeyboardLayout.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace RemoteDisplay {

namespace {

constexpr unsigned LogLevel = 256;
constexpr unsigned kLeftButton = 1;
constexpr unsigned kRightButton = 3;
constexpr unsigned kWheelUp = 4;
constexpr unsigned kWheelDown = 5;
constexpr unsigned kFirstXButton = 8;
constexpr int kWheelNotch = 120;

// One event may carry several flags, so SendMouse tests each of them by itself instead of
// switching on the value.
bool Has(MouseEventType flags, MouseEventType flag) {
    return (static_cast<std::int32_t>(flags) & static_cast<std::int32_t>(flag)) != 0;
}

} // namespace

CX11InputInjector::CX11InputInjector(Base::SmartPtr<CX11Display> display) : display_(display) {
    if (!display_) Base::Throw<Base::ArgumentNullException>(u"Argument display is NULL");
}

int CX11InputInjector::SendInputEvent(const Base::SmartPtr<CInputEvent>& inputEvent) {
    if (!inputEvent) Base::Throw<Base::ArgumentNullException>(u"Argument inputEvent is NULL");
    std::lock_guard<std::mutex> guard(mutex_);
    switch (inputEvent->GetType()) {
    case InputEventType::Mouse:
        // An object whose class does not match its reported type gives a null cast, so it returns
        // 0 with nothing injected.
        if (auto* mouse = dynamic_cast<CMouseInputEvent*>(inputEvent.get())) {
            SendMouse(*mouse);
            // XTest calls only queue requests in Xlib's buffer; without a flush the input could
            // sit there until a later call sends it. One flush covers the move and the buttons
            // together.
            Flush();
            return 1;
        }
        return 0;
    case InputEventType::Keyboard:
        if (auto* key = dynamic_cast<CKeyboardInputEvent*>(inputEvent.get())) {
            SendKey(*key);
            Flush();
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

void CX11InputInjector::SendMouse(CMouseInputEvent& event) {
    const MouseEventType flags = event.get_EventType();
    // Every event carries the pointer's place when it happened: a button or the wheel acts
    // there, also when the move before it was never sent (the viewer drops moves that come
    // too close together) or has not been played yet.
    MovePointer(event.get_X(), event.get_Y());
    // Down comes before up, so an event with both flags plays as a click and leaves nothing held.
    if (Has(flags, MouseEventType::LeftDown)) PressButton(kLeftButton, true);
    if (Has(flags, MouseEventType::LeftUp)) PressButton(kLeftButton, false);
    if (Has(flags, MouseEventType::RightDown)) PressButton(kRightButton, true);
    if (Has(flags, MouseEventType::RightUp)) PressButton(kRightButton, false);
    // X button 1 is "back" (button 8), X button 2 "forward" (button 9).
    const DWORD xButton = event.get_Data();
    // The data field holds the button number for X buttons but the delta for the wheel. Other
    // numbers must not pass: 0 would press button 8 + 0 - 1 = 7.
    const bool knownXButton = xButton == 1 || xButton == 2;
    if (Has(flags, MouseEventType::XDown) && knownXButton) PressButton(kFirstXButton + xButton - 1, true);
    if (Has(flags, MouseEventType::XUp) && knownXButton) PressButton(kFirstXButton + xButton - 1, false);
    // The delta is the signed low word: 0xFF88 becomes -120, one notch down.
    if (Has(flags, MouseEventType::Wheel)) ClickWheel(static_cast<std::int16_t>(event.get_Data() & 0xFFFF));
}

unsigned CX11InputInjector::KeycodeOf(WORD virtualKey) {
    // Zero can stand for "no key" because X key codes start at 8, and XKeysymToKeycode also
    // returns 0 when no key carries the symbol.
    if (const unsigned keycode = CX11KeyboardLayout::Read(display_->get()).KeycodeOf(virtualKey)) return keycode;
    const unsigned long keysym = CVirtualKeyMap::ToKeysym(virtualKey);
    return keysym != 0 ? XKeysymToKeycode(display_->get(), keysym) : 0;
}

void CX11InputInjector::SendKey(CKeyboardInputEvent& event) {
    const WORD virtualKey = event.get_VirtualKey();
    const bool down = event.get_EventType() != KeyboardEventType::KeyUp;
    const auto held = keysDown_.find(virtualKey);
    // If a press went down on key code 38 and the layout then changed, the release still goes to
    // 38. A release with no recorded press is looked up like a press and sent all the same.
    const unsigned keycode = !down && held != keysDown_.end() ? held->second : KeycodeOf(virtualKey);
    if (keycode == 0) {
        Base::CLog::Instance().Write(LogLevel, u"X11 input - no key for virtual key 0x%02X, dropped",
                                     static_cast<unsigned>(virtualKey));
        return;
    }
    // The last argument of the XTest calls is a delay, and CurrentTime is 0, so the event plays at
    // once.
    XTestFakeKeyEvent(display_->get(), keycode, down ? True : False, CurrentTime);
    if (down)
        keysDown_[virtualKey] = keycode;
    else
        keysDown_.erase(virtualKey);
}

void CX11InputInjector::MovePointer(long x, long y) {
    Display* display = display_->get();
    const int screen = DefaultScreen(display);
    const long right = DisplayWidth(display, screen) - 1;
    const long bottom = DisplayHeight(display, screen) - 1;
    // Clamping happens in long, before the narrowing to int, so a huge coordinate cannot wrap. On
    // a screen 640 wide, 700 becomes 639 and -5 becomes 0.
    XTestFakeMotionEvent(display, screen, static_cast<int>(std::clamp(x, 0L, right)),
                         static_cast<int>(std::clamp(y, 0L, bottom)), CurrentTime);
}

void CX11InputInjector::PressButton(unsigned button, bool down) {
    XTestFakeButtonEvent(display_->get(), button, down ? True : False, CurrentTime);
    if (down)
        buttonsDown_.insert(button);
    else
        buttonsDown_.erase(button);
}

void CX11InputInjector::ClickWheel(int delta) {
    if (delta == 0) return;
    const unsigned button = delta > 0 ? kWheelUp : kWheelDown;
    // A fine-grained wheel sends less than a notch at a time; each event still scrolls once.
    const int clicks = std::max(1, std::abs(delta) / kWheelNotch);
    for (int i = 0; i < clicks; ++i) {
        XTestFakeButtonEvent(display_->get(), button, True, CurrentTime);
        XTestFakeButtonEvent(display_->get(), button, False, CurrentTime);
    }
}

void CX11InputInjector::ReleaseAll() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (keysDown_.empty() && buttonsDown_.empty()) return;
    // Releases use the recorded key codes, so no layout is read here. Clearing the records
    // afterwards makes a second call do nothing.
    for (const auto& key : keysDown_) XTestFakeKeyEvent(display_->get(), key.second, False, CurrentTime);
    for (unsigned button : buttonsDown_) XTestFakeButtonEvent(display_->get(), button, False, CurrentTime);
    keysDown_.clear();
    buttonsDown_.clear();
    Flush();
}

void CX11InputInjector::Flush() { XFlush(display_->get()); }

} // namespace RemoteDisplay
