/*
 * Produces full screen states and the change sets between them. A full state is captured monitor
 * by monitor and kept in currentState_ and currentCursor_, the baseline of the next change
 * request; a change request holds on to that baseline, captures a new full state through
 * GetDisplayState and XORs the two. A null change set means that no comparable baseline existed or
 * the capture failed, and a full state has to be fetched before changes can be asked for again.
 * GetDisplayStateChanges calls GetDisplayState with captureLock_ already held, so the lock must be
 * one that a thread can take twice.
 */
#include "x11/GDIDisplayWindow.h"

#include "base/ScopeLock.h"
#include "remotedisplay/BitmapConverter.h"
#include "remotedisplay/BitmapImageUtil.h"
#include "remotedisplay/ChangeAnalyzer.h"
#include "remotedisplay/CursorChange.h"
#include "remotedisplay/DiffRectChange.h"
#include "remotedisplay/MonitorDetails.h"

#include <chrono>
#include <thread>

namespace RemoteDisplay {

namespace {
constexpr DWORD kMonitorInterval = 500;

// Lists are compared position by position, so the same monitors in another order count as a new
// layout. A null list never matches, not even another null one.
bool SameLayout(const Base::SmartPtr<MonitorInfoList>& a, const Base::SmartPtr<MonitorInfoList>& b) {
    if (!a || !b || a->get_Count() != b->get_Count()) return false;
    for (int i = 0; i < a->get_Count(); ++i)
        if (!a->get_Item(i)->Equals(b->get_Item(i).get())) return false;
    return true;
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
} // namespace

int CGDIDisplayWindow::StartSession(int flags) {
    Base::ScopeLock capture(&captureLock_);
    if (!CCommonDisplayWindow::StartSession(flags)) return 0;
    ResetCapture();
    return 1;
}

// Dropping currentState_ makes GetDisplayStateChanges answer null until a full state has been
// captured, and dropping monitors_ forces the layout to be read again. currentCursor_ is left as
// it was.
void CGDIDisplayWindow::ResetCapture() {
    currentState_ = nullptr;
    capturers_ = nullptr;
    monitors_ = nullptr;
}

Base::SmartPtr<CHardwareDetails> CGDIDisplayWindow::GetHardwareDetails() {
    // Opens its own connection instead of using captureDisplay_, so it depends on neither a
    // running capture nor captureLock_.
    auto display = CX11Display::Open();
    auto monitors = CGDIMonitorInfo::EnumerateMonitors(display.get());
    if (!monitors || monitors->get_Count() == 0) return nullptr;
    Base::SmartPtr<CHardwareDetails> details(new CHardwareDetails());
    for (int i = 0; i < monitors->get_Count(); ++i)
        details->get_Monitors()->Add(Base::SmartPtr<CMonitorDetails>(
            new CMonitorDetails(1, Base::String(), static_cast<DWORD>(i + 1), monitors->get_Item(i)->get_Name().Trim())));
    return details;
}

Base::SmartPtr<CGDIDisplayWindow::CapturerList> CGDIDisplayWindow::GetMonitorCapturers() {
    const DWORD now = TickCount();
    // Unsigned subtraction keeps the interval right when the tick counter wraps: from 0xFFFFFF00
    // to 0x00000100 gives 512, which is over 500.
    if (monitors_ && now - lastMonitorCheck_ > kMonitorInterval) {
        lastMonitorCheck_ = now;
        auto fresh = CGDIMonitorInfo::EnumerateMonitors(captureDisplay_.get());
        // If the layout could not be read, fresh is null and counts as different: the capturers
        // go, and the enumeration below is tried once more in the same call.
        if (!SameLayout(monitors_, fresh)) capturers_ = nullptr;
        monitors_ = fresh;
    }
    if (!monitors_) {
        monitors_ = CGDIMonitorInfo::EnumerateMonitors(captureDisplay_.get());
        capturers_ = nullptr;
    }
    if (!monitors_) return nullptr;
    if (capturers_) return capturers_;
    capturers_ = new CapturerList();
    for (int i = 0; i < monitors_->get_Count(); ++i) {
        auto monitor = monitors_->get_Item(i);
        // Monitor 1 maps to bit 0 and monitor 3 to bit 2, so mask 5 selects monitors 1 and 3. The
        // remainder keeps the shift below 32, which also makes monitor 33 share bit 0 with monitor
        // 1.
        const unsigned bit = static_cast<unsigned>(monitor->get_Number() - 1) % 32;
        const bool selected = monitorMask_ == 0 ? monitor->get_Primary() != 0 : ((monitorMask_ >> bit) & 1) != 0;
        if (!selected) continue;
        Base::SmartPtr<CGDIMonitorCapturer> capturer(new CGDIMonitorCapturer());
        // A monitor whose capturer refuses its rectangle is left out, so the list can be shorter
        // than the layout, or empty, without being null.
        if (capturer->Initialize(monitor->get_Number(), captureDisplay_, monitor->get_Rect())) capturers_->Add(capturer);
    }
    return capturers_;
}

Base::SmartPtr<CBitmapImage> CGDIDisplayWindow::CaptureMonitor(const Base::SmartPtr<CGDIMonitorCapturer>& capturer) {
    auto image = capturer->Capture();
    // The capturer delivers 32 bits per pixel, so only other depths need converting.
    if (image && colorDepth_ != 32) image = CBitmapConverter::ConvertImageDepth(image, colorDepth_);
    return image;
}

Base::SmartPtr<CCursorState> CGDIDisplayWindow::CaptureCursor() {
    auto cursor = GetCursorState();
    if (!cursor) cursor = new CCursorState(0, 0, CCursorIdentifier::kArrow);
    return cursor;
}

void CGDIDisplayWindow::FinishChanges(const Base::SmartPtr<CDisplayStateChanges>& changes,
                                      const Base::SmartPtr<CCursorState>& cursor, bool holdWhenEmpty) {
    // Must be compared before currentCursor_ is overwritten below, or no pointer change would ever
    // be reported.
    if (!cursor->Equals(currentCursor_.get()))
        changes->get_DisplayChanges()->Add(Base::SmartPtr<CDisplayStateChange>(new CCursorChange(cursor)));
    // Runs before the emptiness test, so a clipboard change alone is sent without the pause.
    GetClipboardChanges(changes);
    currentCursor_ = cursor;
    // A viewer polling back to back asks at most about every 3 ms while nothing changes.
    if (holdWhenEmpty && changes->IsEmpty()) std::this_thread::sleep_for(std::chrono::milliseconds(3));
}

Base::SmartPtr<CDisplayState> CGDIDisplayWindow::CaptureDisplayState() {
    auto capturers = GetMonitorCapturers();
    if (!capturers) return nullptr;
    Base::SmartPtr<MonitorStateList> monitors(new MonitorStateList());
    for (int i = 0; i < capturers->get_Count(); ++i) {
        auto capturer = capturers->get_Item(i);
        auto image = CaptureMonitor(capturer);
        // One failed copy gives up the whole state: a shorter list would no longer line up with
        // the previous frame, which is compared by index.
        if (!image) return nullptr;
        monitors->Add(Base::SmartPtr<CMonitorState>(new CMonitorState(
            static_cast<DWORD>(capturer->get_Number()), MONITOR_ROTATION::Identity, capturer->get_Rect(), image)));
    }
    auto cursor = CaptureCursor();
    Base::SmartPtr<CDisplayState> state(new CDisplayState(monitors, cursor));
    currentState_ = state;
    currentCursor_ = cursor;
    return state->GetFirstMonitorImage() ? state : nullptr;
}

Base::SmartPtr<CDisplayState> CGDIDisplayWindow::GetDisplayState(unsigned colorDepth, unsigned monitorMask) {
    Base::ScopeLock capture(&captureLock_);
    if (!IsAvailable()) return nullptr;
    // Another mask needs other capturers, and another depth makes the old images useless for XOR,
    // so either change discards the baseline.
    if (monitorMask != monitorMask_) {
        monitorMask_ = monitorMask;
        ResetCapture();
    }
    if (colorDepth != colorDepth_) {
        colorDepth_ = colorDepth;
        ResetCapture();
    }
    if (sessionFlags_ & 1) FollowInputDesktop(1);
    auto state = CaptureDisplayState();
    // Also stores a null result, so after a failed capture change requests are refused until a
    // full state succeeds.
    currentState_ = state;
    return state;
}

// Null has two meanings, told apart by failed: with failed false the monitor did not change and
// needs no entry, with failed true the frames cannot be compared and the whole change set is
// abandoned.
Base::SmartPtr<CMonitorStateChanges> CGDIDisplayWindow::DiffMonitor(const Base::SmartPtr<CMonitorState>& previous,
                                                                    const Base::SmartPtr<CMonitorState>& next,
                                                                    bool& failed) {
    failed = !previous || !next || previous->get_Id() != next->get_Id() ||
             !SameRect(previous->get_Rect(), next->get_Rect()) || !next->get_Image()->IsSameSize(previous->get_Image());
    if (failed) return nullptr;
    int unchanged = 0;
    // XORing the result onto the old frame gives the new one: old 0x0000FF and new 0x00FF00 yield
    // 0x00FFFF, and 0x0000FF XOR 0x00FFFF is 0x00FF00. This is why the records below are cut from
    // diff and not from the new image.
    auto diff = CBitmapImageUtil::XORImages(next->get_Image(), previous->get_Image(), unchanged);
    failed = !diff;
    if (failed || unchanged) return nullptr;
    Base::SmartPtr<MonitorStateChangeList> records(new MonitorStateChangeList());
    auto rects = CChangeAnalyzer::GetChangedRects(diff);
    for (int i = 0; i < rects->get_Count(); ++i) {
        auto sub = diff->CopySubImage(rects->get_Item(i));
        if (sub) records->Add(Base::SmartPtr<CMonitorStateChange>(new CDiffRectChange(rects->get_Item(i), sub)));
    }
    return new CMonitorStateChanges(next->get_Id(), records);
}

Base::SmartPtr<CDisplayStateChanges> CGDIDisplayWindow::GetDisplayStateChanges(unsigned colorDepth,
                                                                                unsigned monitorMask) {
    Base::ScopeLock capture(&captureLock_);
    if (!currentState_ || !currentCursor_ || monitorMask != monitorMask_) return nullptr;
    auto previousMonitors = currentState_->get_MonitorStates();
    // Checked before capturing, because GetDisplayState would accept the new depth and throw the
    // baseline away.
    for (int i = 0; i < previousMonitors->get_Count(); ++i)
        if (previousMonitors->get_Item(i)->get_Image()->get_BitsPerPixel() != colorDepth) return nullptr;
    Base::SmartPtr<CDisplayStateChanges> changes(new CDisplayStateChanges());
    // GetDisplayState replaces currentState_ and currentCursor_, so both old values are held in
    // locals first.
    auto previousCursor = currentCursor_;
    auto next = GetDisplayState(colorDepth, monitorMask);
    if (!next) return nullptr;
    auto nextMonitors = next->get_MonitorStates();
    // The baseline has already moved on to the new frame here. After a null from this point, later
    // changes would build on a frame the caller never received, so it needs a full state first.
    if (nextMonitors->get_Count() != previousMonitors->get_Count()) return nullptr;
    for (int i = 0; i < nextMonitors->get_Count(); ++i) {
        bool failed = false;
        auto entry = DiffMonitor(previousMonitors->get_Item(i), nextMonitors->get_Item(i), failed);
        if (failed) return nullptr;
        if (entry) changes->get_MonitorChanges()->Add(entry);
    }
    // Puts the old pointer back so that FinishChanges can see the difference; it then makes the
    // new one current.
    currentCursor_ = previousCursor;
    FinishChanges(changes, next->get_CursorState());
    return changes;
}

} // namespace RemoteDisplay
