#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "remotedisplay/InputEvent.h"
#include "x11/X11Display.h"

#include <mutex>
#include <map>
#include <set>

namespace RemoteDisplay {

class CMouseInputEvent;
class CKeyboardInputEvent;

// Plays the viewer's mouse and keyboard events into the X server through XTest, on
// a connection of its own. Pointer positions are root-window coordinates (the whole
// virtual desktop), clamped to the screen; every mouse event, a button or the wheel as
// much as a move, puts the pointer at its own position before it acts.
//
// A key is the key that this display's layout assigns to the virtual key, by the rule
// the viewer assigned it with (CVirtualKeyLayout), read afresh at each press so that a
// change of layout counts at once; its release lifts the key its press went down on.
// A virtual key that the layout has no key for goes by the symbol it stands for on a US
// keyboard (the keys of viewers that do not assign by layout); one with neither is
// dropped and logged.
//
// It remembers which keys and buttons it pressed and has not released, so that
// ReleaseAll can lift them: a viewer that vanishes between a press and its release
// must not leave a key held down on this PC.
class CX11InputInjector : public virtual Base::Object {
public:
    // A null display throws ArgumentNullException "Argument display is NULL".
    explicit CX11InputInjector(Base::SmartPtr<CX11Display> display);

    // Injects a mouse or keyboard event; 1 when the event was of a known kind, 0
    // otherwise (nothing is injected). A null event throws ArgumentNullException
    // "Argument inputEvent is NULL".
    int SendInputEvent(const Base::SmartPtr<CInputEvent>& inputEvent);
    // Releases every key and button injected and still down.
    void ReleaseAll();

private:
    void SendMouse(CMouseInputEvent& event);
    void SendKey(CKeyboardInputEvent& event);
    // The key code that makes a virtual key here now; 0 when there is none.
    unsigned KeycodeOf(WORD virtualKey);
    void MovePointer(long x, long y);
    void PressButton(unsigned button, bool down);
    void ClickWheel(int delta);
    void Flush();

    Base::SmartPtr<CX11Display> display_;
    std::mutex mutex_;
    std::map<WORD, unsigned> keysDown_; // virtual key -> the key code it went down on
    std::set<unsigned> buttonsDown_;
};

} // namespace RemoteDisplay
