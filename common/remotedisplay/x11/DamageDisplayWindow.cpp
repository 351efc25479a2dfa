#include "x11/DamageDisplayWindow.h"

#include "base/ScopeLock.h"
#include "remotedisplay/BitmapConverter.h"
#include "remotedisplay/DiffRectChange.h"
#include "remotedisplay/RectGroups.h"
#include "remotedisplay/SolidRectChange.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <poll.h>

namespace RemoteDisplay {

namespace {
// A damaged rectangle of the root window as a rectangle of the monitor's image,
// inclusive and cut at the image's border; null when nothing of it is on the monitor.
Base::SmartPtr<CDisplayRect> ToMonitorRect(const XRectangle& damaged, const RECT& monitor, const CBitmapImage& image) {
    const LONG left = std::max<LONG>(damaged.x - monitor.left, 0);
    const LONG top = std::max<LONG>(damaged.y - monitor.top, 0);
    const LONG right = std::min<LONG>(damaged.x + damaged.width - monitor.left, static_cast<LONG>(image.get_Width())) - 1;
    const LONG bottom =
        std::min<LONG>(damaged.y + damaged.height - monitor.top, static_cast<LONG>(image.get_Height())) - 1;
    if (right < left || bottom < top) return nullptr;
    return new CDisplayRect(left, top, right, bottom);
}

// A side strip of one colour smaller than this goes along in the diff record.
constexpr unsigned kMinSolidPixels = 64;

// How many whole columns at one side of the image (its left, or its right) are all of one
// colour, with that colour as the 32-bit pixel a solid record carries; 0 when there are
// none or the colour would not come back exactly at the image's depth.
unsigned SolidColumns(const CBitmapImage& image, bool right, DWORD& colour) {
    const unsigned bytes = CBitmapImage::GetBytesPerPixel(image.get_BitsPerPixel());
    const unsigned width = image.get_Width();
    if (bytes == 0 || bytes > 4 || width == 0 || image.get_Height() == 0) return 0;
    const auto column = [&](unsigned n) { return right ? width - 1 - n : n; };
    const unsigned char* first = image.PixelAt(static_cast<LONG>(column(0)), 0);
    unsigned run = width;
    for (unsigned y = 0; y < image.get_Height() && run > 0; ++y) {
        const unsigned char* row = image.PixelAt(0, static_cast<LONG>(y));
        unsigned same = 0;
        while (same < run && std::memcmp(row + static_cast<std::size_t>(column(same)) * bytes, first, bytes) == 0)
            ++same;
        run = same;
    }
    DWORD pixel = 0;
    std::memcpy(&pixel, first, bytes);
    const unsigned depth = image.get_BitsPerPixel();
    colour = depth == 32 ? pixel : CBitmapConverter::ToRgb32(depth, pixel);
    return depth == 32 || CBitmapConverter::FromRgb32(depth, colour) == pixel ? run : 0;
}

// Adds the record of the columns [from, to] of a rectangle whose XOR against the held
// image is `diff`, unless no pixel of them changed: a solid record when `solid`, else a
// diff record.
void AddPart(const Base::SmartPtr<CDisplayRect>& rect, const Base::SmartPtr<CBitmapImage>& diff, LONG from, LONG to,
             bool solid, DWORD colour, MonitorStateChangeList& records) {
    const LONG height = rect->get_Bottom() - rect->get_Top();
    Base::SmartPtr<CDisplayRect> within(new CDisplayRect(from, 0, to, height));
    if (diff->IsRectZero(within)) return;
    Base::SmartPtr<CDisplayRect> onMonitor(
        new CDisplayRect(rect->get_Left() + from, rect->get_Top(), rect->get_Left() + to, rect->get_Bottom()));
    if (solid) {
        records.Add(Base::SmartPtr<CMonitorStateChange>(new CSolidRectChange(onMonitor, colour)));
        return;
    }
    const bool whole = from == 0 && to == rect->get_Right() - rect->get_Left();
    records.Add(Base::SmartPtr<CMonitorStateChange>(
        new CDiffRectChange(onMonitor, whole ? diff : diff->CopySubImage(within))));
}

// The records of one damaged rectangle, cut from the copy of the box around its group,
// against the held image, which then takes the change. Columns at either side that
// became one colour (what a window moved over a plain background leaves) go out as solid
// records, the rest as a diff record. A rectangle alone in its group is its box and
// takes the copy itself. False when a copy or an XOR fails; no record where no pixel
// changed.
bool AddRecords(const Base::SmartPtr<CBitmapImage>& copy, const CDisplayRect& box, bool alone,
                const Base::SmartPtr<CDisplayRect>& rect, const Base::SmartPtr<CBitmapImage>& held,
                MonitorStateChangeList& records) {
    if (!copy) return false;
    const LONG left = rect->get_Left() - box.get_Left();
    const LONG top = rect->get_Top() - box.get_Top();
    const LONG last = rect->get_Right() - rect->get_Left(); // the last column, from 0
    const LONG height = rect->get_Bottom() - rect->get_Top() + 1;
    auto diff = alone ? copy : copy->CopySubImage(new CDisplayRect(left, top, left + last, top + height - 1));
    if (!diff) return false;
    DWORD leftColour = 0, rightColour = 0;
    LONG leftRun = static_cast<LONG>(SolidColumns(*diff, false, leftColour));
    LONG rightRun = leftRun > last ? 0 : static_cast<LONG>(SolidColumns(*diff, true, rightColour));
    if (leftRun <= last && leftRun * height < static_cast<LONG>(kMinSolidPixels)) leftRun = 0;
    if (rightRun * height < static_cast<LONG>(kMinSolidPixels)) rightRun = 0;
    Base::SmartPtr<CDisplayRect> whole(new CDisplayRect(0, 0, last, height - 1));
    auto before = held->CopySubImage(rect);
    if (!before || !diff->XORRect(whole, before) || !held->XORRect(rect, diff)) return false;
    if (leftRun > 0) AddPart(rect, diff, 0, std::min(leftRun, last + 1) - 1, true, leftColour, records);
    if (leftRun + rightRun <= last) AddPart(rect, diff, leftRun, last - rightRun, false, 0, records);
    if (rightRun > 0 && leftRun <= last)
        AddPart(rect, diff, std::max(last + 1 - rightRun, leftRun), last, true, rightColour, records);
    return true;
}
} // namespace

bool CDamageDisplayWindow::IsSupported(CX11Display* display) {
    if (!display) return false;
    int event = 0, error = 0, major = 0, minor = 0;
    return XDamageQueryExtension(display->get(), &event, &error) && XDamageQueryVersion(display->get(), &major, &minor) &&
           XFixesQueryExtension(display->get(), &event, &error) && XFixesQueryVersion(display->get(), &major, &minor) &&
           major >= 2;
}

CDamageDisplayWindow::CDamageDisplayWindow() {
    if (!IsAvailable() || !IsSupported(captureDisplay_.get())) return;
    Display* display = captureDisplay_->get();
    int error = 0;
    XDamageQueryExtension(display, &damageEventBase_, &error);
    damage_ = XDamageCreate(display, DefaultRootWindow(display), XDamageReportNonEmpty);
    collected_ = XFixesCreateRegion(display, nullptr, 0);
    XFixesQueryExtension(display, &fixesEventBase_, &error);
    int inputOpcode = 0, firstEvent = 0, major = 2, minor = 2;
    rawMotion_ = XQueryExtension(display, "XInputExtension", &inputOpcode, &firstEvent, &error) &&
                 XIQueryVersion(display, &major, &minor) == Success;
    KeepCursorName();
}

void CDamageDisplayWindow::SelectPointerNotices(bool on) {
    Display* display = captureDisplay_->get();
    const Window root = DefaultRootWindow(display);
    XFixesSelectCursorInput(display, root, on ? XFixesDisplayCursorNotifyMask : 0);
    // Whatever the cursor became while nobody listened is read again.
    if (on) CursorShapeChanged();
    pointerNotices_ = false;
    if (rawMotion_) {
        unsigned char bits[XIMaskLen(XI_RawMotion)] = {};
        if (on) XISetMask(bits, XI_RawMotion);
        XIEventMask mask{XIAllDevices, static_cast<int>(sizeof bits), bits};
        pointerNotices_ = XISelectEvents(display, root, &mask, 1) == Success && on;
    }
    XFlush(display);
}

CDamageDisplayWindow::~CDamageDisplayWindow() {
    if (!damage_) return;
    Display* display = captureDisplay_->get();
    for (auto& entry : pending_) XFixesDestroyRegion(display, entry.second);
    XFixesDestroyRegion(display, collected_);
    XDamageDestroy(display, damage_);
    XSync(display, False);
}

int CDamageDisplayWindow::StartSession(int flags) {
    Base::ScopeLock capture(&captureLock_);
    if (!CGDIDisplayWindow::StartSession(flags)) return 0;
    stateCapturers_ = nullptr;
    if (damage_) SelectPointerNotices(true);
    return 1;
}

int CDamageDisplayWindow::EndSession() {
    {
        Base::ScopeLock capture(&captureLock_);
        if (damage_) SelectPointerNotices(false);
    }
    return CGDIDisplayWindow::EndSession();
}

namespace {
bool PointerAt(Display* display, int& x, int& y) {
    Window root = 0, child = 0;
    int windowX = 0, windowY = 0;
    unsigned mask = 0;
    return XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &windowX, &windowY, &mask);
}
} // namespace

void CDamageDisplayWindow::WaitForDamage() {
    Display* display = captureDisplay_->get();
    if (pendingDamage_ || XPending(display) > 0) return;
    if (pointerNotices_) {
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, kIdleWaitMs);
        return;
    }
    int startX = 0, startY = 0;
    const bool pointer = PointerAt(display, startX, startY);
    for (int waited = 0; waited < kIdleWaitMs; waited += kPointerCheckMs) {
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        if (poll(&connection, 1, kPointerCheckMs) > 0 || !pointer) return;
        int x = 0, y = 0;
        // The pointer's reply may bring a damage notice along into Xlib's queue.
        if (!PointerAt(display, x, y) || x != startX || y != startY || XEventsQueued(display, QueuedAlready) > 0)
            return;
    }
}

void CDamageDisplayWindow::SettleDamage() {
    using std::chrono::milliseconds;
    Display* display = captureDisplay_->get();
    const auto start = Clock::now();
    const auto giveUp = start + milliseconds(kMaxSettleMs);
    auto quiet = start + milliseconds(kSettleMs);
    for (;;) {
        const auto until = std::min(quiet, giveUp);
        const auto now = Clock::now();
        if (now >= until) return;
        const auto left = std::chrono::duration_cast<milliseconds>(until - now).count() + 1;
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        if (XEventsQueued(display, QueuedAfterFlush) == 0 && poll(&connection, 1, static_cast<int>(left)) <= 0)
            continue;
        if (CollectDamage()) quiet = Clock::now() + milliseconds(kSettleMs);
    }
}

bool CDamageDisplayWindow::CollectDamage() {
    Display* display = captureDisplay_->get();
    // The notices only say that damage arrived; the damage itself is taken below. The
    // server sends one each time the damage turns from empty to not empty, so without
    // a notice nothing was drawn since the last subtract (a notice still on its way is
    // read by the next poll, and the damage it announces is still held by the server).
    bool notified = false;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        notified = notified || event.type == damageEventBase_ + XDamageNotify;
        if (event.type == fixesEventBase_ + XFixesCursorNotify) CursorShapeChanged();
    }
    if (!notified) return false;
    XDamageSubtract(display, damage_, None, collected_);
    if (!stateCapturers_) return true;
    pendingDamage_ = true;
    for (int i = 0; i < stateCapturers_->get_Count(); ++i) {
        auto capturer = stateCapturers_->get_Item(i);
        const RECT& r = capturer->get_Rect();
        XRectangle area{static_cast<short>(r.left), static_cast<short>(r.top), static_cast<unsigned short>(r.right - r.left),
                        static_cast<unsigned short>(r.bottom - r.top)};
        ServerRegion onMonitor = XFixesCreateRegion(display, &area, 1);
        XFixesIntersectRegion(display, onMonitor, onMonitor, collected_);
        ServerRegion pending = pending_[capturer->get_Number()];
        XFixesUnionRegion(display, pending, pending, onMonitor);
        XFixesDestroyRegion(display, onMonitor);
    }
    return true;
}

void CDamageDisplayWindow::ResetPending() {
    Display* display = captureDisplay_->get();
    pendingDamage_ = false;
    for (auto& entry : pending_) XFixesDestroyRegion(display, entry.second);
    pending_.clear();
    for (int i = 0; stateCapturers_ && i < stateCapturers_->get_Count(); ++i)
        pending_[stateCapturers_->get_Item(i)->get_Number()] = XFixesCreateRegion(display, nullptr, 0);
}

Base::SmartPtr<CDisplayState> CDamageDisplayWindow::GetDisplayState(unsigned colorDepth, unsigned monitorMask) {
    Base::ScopeLock capture(&captureLock_);
    if (!damage_) return CGDIDisplayWindow::GetDisplayState(colorDepth, monitorMask);
    // Whatever was drawn before the copy is in it; what is drawn after is reported again.
    XDamageSubtract(captureDisplay_->get(), damage_, None, None);
    auto state = CGDIDisplayWindow::GetDisplayState(colorDepth, monitorMask);
    stateCapturers_ = state ? GetMonitorCapturers() : nullptr;
    ResetPending();
    // The held images change in place with each change set; the caller gets its own copy.
    return state ? state->Clone() : nullptr;
}

Base::SmartPtr<CBitmapImage> CDamageDisplayWindow::CaptureRect(const Base::SmartPtr<CGDIMonitorCapturer>& capturer,
                                                                const CDisplayRect& rect) {
    auto image = capturer->CaptureArea(rect.get_Left(), rect.get_Top(), rect.get_Right(), rect.get_Bottom());
    if (image && colorDepth_ != 32) image = CBitmapConverter::ConvertImageDepth(image, colorDepth_);
    return image;
}

// Only the damaged rectangles are copied from the screen, close ones together in one
// request. Each rectangle becomes a diff record against the held image, which then
// takes the change in place: the held image is never sent itself (a full state goes out
// as a copy), so no record shares its bytes.
Base::SmartPtr<CMonitorStateChanges> CDamageDisplayWindow::CaptureDamage(
    const Base::SmartPtr<CGDIMonitorCapturer>& capturer, const Base::SmartPtr<CMonitorState>& previous,
    Base::SmartPtr<CMonitorState>& next) {
    next = nullptr;
    Display* display = captureDisplay_->get();
    const ServerRegion pending = pending_[capturer->get_Number()];
    int count = 0;
    XRectangle* damaged = pendingDamage_ ? XFixesFetchRegion(display, pending, &count) : nullptr;
    auto held = previous->get_Image();
    std::vector<Base::SmartPtr<CDisplayRect>> rects;
    for (int i = 0; i < count; ++i)
        if (auto rect = ToMonitorRect(damaged[i], capturer->get_Rect(), *held)) rects.push_back(rect);
    if (damaged) XFree(damaged);
    if (count == 0) {
        next = previous;
        return nullptr;
    }
    Base::SmartPtr<MonitorStateChangeList> records(new MonitorStateChangeList());
    bool failed = false;
    for (const auto& group : CRectGroups::Make(rects)) {
        auto copy = CaptureRect(capturer, *group.box);
        const bool alone = group.members.size() == 1;
        for (std::size_t i = 0; !failed && i < group.members.size(); ++i)
            failed = !AddRecords(copy, *group.box, alone, rects[group.members[i]], held, *records);
        if (failed) break;
    }
    // A failed copy leaves the held image partly updated: the viewer gets a full state
    // next, and the damage stays pending for it.
    if (failed) return nullptr;
    XFixesSetRegion(display, pending, nullptr, 0);
    next = previous;
    if (records->get_Count() == 0) return nullptr;
    return new CMonitorStateChanges(previous->get_Id(), records);
}

Base::SmartPtr<CDisplayStateChanges> CDamageDisplayWindow::GetDisplayStateChanges(unsigned colorDepth,
                                                                                   unsigned monitorMask) {
    Base::ScopeLock capture(&captureLock_);
    if (!damage_) return CGDIDisplayWindow::GetDisplayStateChanges(colorDepth, monitorMask);
    if (!currentState_ || !currentCursor_ || monitorMask != monitorMask_ || colorDepth != colorDepth_) return nullptr;
    if (sessionFlags_ & 1) FollowInputDesktop(1);
    auto capturers = GetMonitorCapturers();
    auto previousMonitors = currentState_->get_MonitorStates();
    if (!capturers || capturers.get() != stateCapturers_.get() || capturers->get_Count() != previousMonitors->get_Count())
        return nullptr;
    WaitForDamage();
    CollectDamage();
    if (pendingDamage_) SettleDamage();
    Base::SmartPtr<CDisplayStateChanges> changes(new CDisplayStateChanges());
    Base::SmartPtr<MonitorStateList> monitors(new MonitorStateList());
    for (int i = 0; i < capturers->get_Count(); ++i) {
        Base::SmartPtr<CMonitorState> next;
        auto records = CaptureDamage(capturers->get_Item(i), previousMonitors->get_Item(i), next);
        if (!next) {
            currentState_ = nullptr;
            return nullptr;
        }
        monitors->Add(next);
        if (records) changes->get_MonitorChanges()->Add(records);
    }
    pendingDamage_ = false;
    auto cursor = CaptureCursor();
    currentState_ = new CDisplayState(monitors, cursor);
    // The wait for damage before the next capture holds a viewer that polls back to back.
    FinishChanges(changes, cursor, false);
    return changes;
}

} // namespace RemoteDisplay
