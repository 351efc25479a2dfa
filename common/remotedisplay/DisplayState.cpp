/*
 * Holds the monitors, pointer and waiting clipboard text of one captured screen, and copies or
 * streams them. The constructor and set_CursorState refuse null, so the other methods use the
 * monitor list and the cursor without checking. Clipboard text follows its own path: it is set,
 * taken once, shared by Clone and left out of Serialize.
 */
#include "remotedisplay/DisplayState.h"

#include "base/Exception.h"
#include "base/Primitive.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace RemoteDisplay {

CDisplayState::CDisplayState(Base::SmartPtr<MonitorStateList> monitorStates, Base::SmartPtr<CCursorState> cursorState)
    : monitors_(monitorStates), cursor_(cursorState) {
    if (monitors_.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument monitorStates is NULL");
    if (cursor_.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument cursorState is NULL");
}

void CDisplayState::set_CursorState(Base::SmartPtr<CCursorState> val) {
    if (val.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument val is NULL");
    cursor_ = val;
}

Base::SmartPtr<CClipboardState> CDisplayState::TakeClipboardState() {
    // The local reference keeps the text alive while the member is cleared.
    Base::SmartPtr<CClipboardState> taken = clipboard_;
    clipboard_ = nullptr;
    return taken;
}

Base::SmartPtr<CMonitorState> CDisplayState::GetMonitorState(DWORD id) const {
    // Ids are not checked for uniqueness; with duplicates the earliest in the list wins.
    for (const auto& monitor : monitors_)
        if (monitor->get_Id() == id)
            return monitor;
    return nullptr;
}

Base::SmartPtr<CBitmapImage> CDisplayState::GetFirstMonitorImage() const {
    if (monitors_->get_Count() == 0)
        return nullptr;
    return monitors_->get_Item(0)->get_Image();
}

RECT CDisplayState::GetDesktopRect() const {
    if (monitors_->get_Count() == 1)
        return monitors_->get_Item(0)->get_Rect();
    // The bound starts inverted so that the first monitor replaces all four values. Monitors at
    // (0, 0, 1920, 1080) and (-1280, 0, 0, 1024) give (-1280, 0, 1920, 1080).
    RECT bound{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (const auto& monitor : monitors_) {
        const RECT& r = monitor->get_Rect();
        bound.left = std::min(bound.left, r.left);
        bound.top = std::min(bound.top, r.top);
        bound.right = std::max(bound.right, r.right);
        bound.bottom = std::max(bound.bottom, r.bottom);
    }
    return bound;
}

Base::SmartPtr<CDisplayState> CDisplayState::Clone() const {
    Base::SmartPtr<MonitorStateList> monitors = new MonitorStateList();
    for (const auto& monitor : monitors_) {
        Base::SmartPtr<CBitmapImage> image = monitor->get_Image();
        // The pixels need a buffer of their own, because change records XOR into a monitor's image
        // in place and would otherwise alter the copy a reader holds.
        Base::SmartPtr<Base::ByteArray> bytes = new Base::ByteArray(image->get_Buffer()->get_Data(),
                                                                    image->get_Buffer()->get_Length());
        monitors->Add(new CMonitorState(monitor->get_Id(), monitor->get_Rotation(), monitor->get_Rect(),
                                        new CBitmapImage(image->get_Width(), image->get_Height(),
                                                         image->get_BitsPerPixel(), bytes)));
    }
    Base::SmartPtr<CDisplayState> copy =
        new CDisplayState(monitors, new CCursorState(cursor_->get_X(), cursor_->get_Y(), cursor_->get_CursorId()));
    // Sharing is enough for an immutable object. Each state has its own reference, so taking the
    // text from the copy leaves it waiting in this one.
    copy->clipboard_ = clipboard_;
    return copy;
}

int CDisplayState::Serialize(Base::Stream* s) const {
    // The count goes out before any image is tried, so after a 0 the bytes already written must be
    // discarded.
    Base::WritePrimitive<LONG>(s, monitors_->get_Count());
    for (const auto& monitor : monitors_)
        if (!monitor->Serialize(s))
            return 0;
    return cursor_->Serialize(s);
}

Base::SmartPtr<CDisplayState> CDisplayState::Deserialize(Base::Stream* s) {
    LONG count = 0;
    Base::ReadPrimitive(s, count);
    // Nothing is reserved for the count: each monitor is read from bytes that arrived.
    Base::SmartPtr<MonitorStateList> monitors = new MonitorStateList();
    for (LONG i = 0; i < count; ++i) {
        Base::SmartPtr<CMonitorState> monitor = CMonitorState::Deserialize(s);
        // One refused monitor gives up the whole state; the rest of the stream stays unread.
        if (monitor.IsNull())
            return nullptr;
        monitors->Add(monitor);
    }
    // The cursor is read even when there are no monitors, matching what Serialize writes.
    return new CDisplayState(monitors, CCursorState::Deserialize(s));
}

} // namespace RemoteDisplay
