#pragma once
#include "base/List.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/Stream.h"
#include "base/WinTypes.h"
#include "remotedisplay/BitmapImage.h"
#include "remotedisplay/ClipboardState.h"
#include "remotedisplay/CursorState.h"
#include "remotedisplay/MonitorState.h"

namespace RemoteDisplay {

using MonitorStateList = Base::List<Base::SmartPtr<CMonitorState>>;

// The captured PC's screen as the viewer knows it: the captured monitors in the
// capture side's order, the mouse pointer and, when the peer sent one, clipboard text
// waiting to be taken. The viewer changes it in place with change sets
// (CDisplayStateChanges::Apply) and hands copies (Clone) to readers. Not locked.
class CDisplayState : public virtual Base::Object {
public:
    // Null arguments throw ArgumentNullException "Argument monitorStates is NULL" or
    // "Argument cursorState is NULL". No clipboard state.
    CDisplayState(Base::SmartPtr<MonitorStateList> monitorStates, Base::SmartPtr<CCursorState> cursorState);

    Base::SmartPtr<MonitorStateList> get_MonitorStates() const { return monitors_; }
    Base::SmartPtr<CCursorState> get_CursorState() const { return cursor_; }
    // A null value throws ArgumentNullException "Argument val is NULL".
    void set_CursorState(Base::SmartPtr<CCursorState> val);
    // Clipboard text that arrived and was not taken yet; null when there is none.
    Base::SmartPtr<CClipboardState> get_ClipboardState() const { return clipboard_; }
    // Null clears it.
    void set_ClipboardState(Base::SmartPtr<CClipboardState> val) { clipboard_ = val; }
    // Hands the waiting clipboard text over exactly once: returns it and clears it.
    Base::SmartPtr<CClipboardState> TakeClipboardState();

    // The first monitor with this id, or null.
    Base::SmartPtr<CMonitorState> GetMonitorState(DWORD id) const;
    // The first monitor's image, or null without monitors.
    Base::SmartPtr<CBitmapImage> GetFirstMonitorImage() const;
    // The bounding rectangle of all monitor rectangles; with none, the empty bound
    // (2147483647, 2147483647, -2147483648, -2147483648).
    RECT GetDesktopRect() const;
    // A deep copy: new monitors with copies of their pixels, a new cursor state, and
    // the same clipboard state object.
    Base::SmartPtr<CDisplayState> Clone() const;

    // Monitor count, the monitors, the cursor. The clipboard never travels in it.
    // Returns 0 (the stream then holds a partial form) when an image has no wire form.
    int Serialize(Base::Stream* s) const;
    // Null when a monitor's image is refused; a count of 0 or less means no monitors.
    // Short reads throw IOException "ReadPrimitive failed".
    static Base::SmartPtr<CDisplayState> Deserialize(Base::Stream* s);

private:
    Base::SmartPtr<MonitorStateList> monitors_;
    Base::SmartPtr<CCursorState> cursor_;
    Base::SmartPtr<CClipboardState> clipboard_;
};

} // namespace RemoteDisplay
