/*
 * Shows a remote desktop in a scrolling Qt widget and sends local mouse, key and clipboard input
 * to the peer. The constructor registers a window handle and starts the client's polling; each
 * WM_REMOTE_VIEW_UPDATE message then leads through UpdateFromClient, which takes the new state,
 * fits the scroll range, chooses the cursor, writes the peer's clipboard text and repaints. Input
 * runs the other way: Qt positions become window pixels, Geometry maps them to the remote desktop
 * and client_ sends them. Mapping and scrolling share state_ and scroller_, so both must be up to
 * date before a point is mapped.
 */
#include "view/BaseRemoteView.h"

#include "base/CLog.h"
#include "base/Exception.h"
#include "client/RemoteViewUpdateCallback.h"
#include "remotedisplay/KeyboardInputEvent.h"
#include "remotedisplay/MouseInputEvent.h"
#include "uilib/WindowHandles.h"
#include "view/VirtualKeyTable.h"
#include "x11/X11KeyboardLayout.h"

#include <QApplication>
#include <QGuiApplication>
#include <QClipboard>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace RemoteDisplay {

namespace {

constexpr unsigned LogLevel = 256;

// The local cursor that stands for a standard cursor number of the peer; Qt takes
// its picture from the X cursor theme.
Qt::CursorShape LocalShape(DWORD cursorId) {
    struct Shape {
        DWORD id;
        Qt::CursorShape shape;
    };
    // Several numbers may share a shape, as 32640 and 32646 do.
    static const Shape shapes[] = {
        {32512, Qt::ArrowCursor},     {32513, Qt::IBeamCursor},    {32514, Qt::WaitCursor},
        {32515, Qt::CrossCursor},     {32516, Qt::UpArrowCursor},  {32640, Qt::SizeAllCursor},
        {32641, Qt::ArrowCursor},     {32642, Qt::SizeFDiagCursor}, {32643, Qt::SizeBDiagCursor},
        {32644, Qt::SizeHorCursor},   {32645, Qt::SizeVerCursor},  {32646, Qt::SizeAllCursor},
        {32648, Qt::ForbiddenCursor}, {32649, Qt::PointingHandCursor}, {32650, Qt::BusyCursor},
        {32651, Qt::WhatsThisCursor},
    };
    for (const Shape& s : shapes)
        if (s.id == cursorId)
            return s.shape;
    // A number the table does not list, such as 32647, shows the arrow.
    return Qt::ArrowCursor;
}

// A state without monitors has no desktop to show: it counts as none.
Base::SmartPtr<CDisplayState> WithMonitors(Base::SmartPtr<CDisplayState> state) {
    // The order matters: each test makes sure that the pointer the next one follows is not null.
    if (state.IsNull() || state->get_MonitorStates().IsNull() || state->get_MonitorStates()->get_Count() == 0)
        return nullptr;
    return state;
}

} // namespace

// client_ is set before the null check, but nothing follows the pointer until the check has
// passed. pending_ is the counter shared with the update callback; OnWindowMessage takes one off
// for each update message.
CBaseRemoteView::CBaseRemoteView(Base::SmartPtr<CRemoteClientBase> remoteClient, QWidget* parent)
    : QAbstractScrollArea(parent), client_(remoteClient), pending_(std::make_shared<std::atomic<LONG>>(0)),
      clipboard_(new CQtClipboard()), age_(new Platform::CSimpleTimer()), sinceInput_(new Platform::CSimpleTimer()),
      sinceMove_(new Platform::CSimpleTimer()) {
    if (remoteClient.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument remoteClient is NULL");
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    horizontalScrollBar()->setSingleStep(LineStep);
    verticalScrollBar()->setSingleStep(LineStep);
    // Without tracking, Qt reports moves only while a button is held, and the peer's pointer would
    // not follow a free one.
    viewport()->setMouseTracking(true);
    // Qt no longer clears the background first, so painting has to cover the whole exposed area
    // itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::ArrowCursor);
    // Must come before polling starts, since the callback needs the handle to address this view.
    handle_ = UILib::CWindowHandles::Register(this);
    client_->StartPollingForChanges(new CRemoteViewUpdateCallback(handle_, pending_));
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { OnClipboardChanged(); });
    // Joining the clipboard's watchers hands over what it holds now.
    QMetaObject::invokeMethod(this, [this] { OnClipboardChanged(); }, Qt::QueuedConnection);
}

CBaseRemoteView::~CBaseRemoteView() = default;

LRESULT CBaseRemoteView::OnWindowMessage(Platform::CWindowMessage& message) {
    if (message.message != WM_REMOTE_VIEW_UPDATE)
        return 0;
    // Taken off before the state is fetched, so this message no longer counts as pending while the
    // update runs.
    pending_->fetch_sub(1);
    UpdateFromClient();
    return 0;
}

// The steps depend on their order. The scroll sizes are computed from the new state_, the cursor
// choice maps the pointer with both, and painting comes last.
void CBaseRemoteView::UpdateFromClient() {
    // Keeps the old state alive until its cursor has been compared with the new one.
    Base::SmartPtr<CDisplayState> previous = state_;
    state_ = WithMonitors(client_->GetDisplayState());
    UpdateScrollSizes();
    UpdateCursorMode(previous.IsNull() ? nullptr : previous->get_CursorState(),
                     state_.IsNull() ? nullptr : state_->get_CursorState());
    WriteClipboard(state_);
    // Paints at once, where update() would only queue the painting.
    viewport()->repaint();
}

// Window pixels per Qt unit. The lower bound of 0.25 keeps a zero or tiny ratio from collapsing
// the sizes and positions multiplied by it.
double CBaseRemoteView::PixelRatio() const { return std::max(0.25, devicePixelRatioF()); }

// The viewport's size in window pixels, rounded to the nearest: a width of 333 at ratio 1.5 is
// 499.5 and becomes 500.
QSize CBaseRemoteView::ClientPixels() const {
    const double ratio = PixelRatio();
    return QSize(static_cast<int>(std::lround(viewport()->width() * ratio)),
                 static_cast<int>(std::lround(viewport()->height() * ratio)));
}

// Built anew for each use from the present size, mode, zoom, desktop and scroll position, so there
// is no cached copy to invalidate. Without a state no desktop is set.
CViewGeometry CBaseRemoteView::Geometry() const {
    const QSize client = ClientPixels();
    CViewGeometry geometry(client.width(), client.height(), scalingMode, zoomFactor);
    if (!state_.IsNull())
        geometry.SetDesktop(state_->GetDesktopRect());
    geometry.SetScroll(scroller_.X(), scroller_.Y());
    return geometry;
}

BorderSize CBaseRemoteView::GetBorderSize() const { return Geometry().GetBorderSize(); }

// x and y are window pixels, not Qt units. Callers take false to mean that the point lies outside
// the remote desktop, and must not use remote then.
bool CBaseRemoteView::MapViewToRemote(LONG x, LONG y, POINT& remote) const {
    return Geometry().MapViewToRemote(x, y, remote);
}

bool CBaseRemoteView::MapRemoteToView(LONG x, LONG y, POINT& view) const {
    return Geometry().MapRemoteToView(x, y, view);
}

void CBaseRemoteView::UpdateScrollSizes() {
    const QSize client = ClientPixels();
    // Only modes 0 and 3 scroll; in other modes, or without a state, the size 0 by 0 leaves
    // nothing to scroll.
    if (!state_.IsNull() && (scalingMode == 0 || scalingMode == 3)) {
        const BorderSize b = GetBorderSize();
        // Never smaller than the window: with a client width of 800, a picture 1920 wide gives
        // 1920 and one 640 wide gives 800.
        scroller_.SetDisplaySize(std::max<INT64>(client.width(), b.width), std::max<INT64>(client.height(), b.height));
    } else {
        scroller_.SetDisplaySize(0, 0);
    }
    scroller_.Update(client.width(), client.height());
    ApplyScrollBars();
}

void CBaseRemoteView::ApplyScrollBars() {
    // The bars count window pixels; setting them must not feed back as a user's scroll.
    applyingScrollBars_ = true;
    for (bool vertical : {false, true}) {
        const CRemoteViewScroller::Axis& axis = vertical ? scroller_.Vertical() : scroller_.Horizontal();
        QScrollBar* bar = vertical ? verticalScrollBar() : horizontalScrollBar();
        // The last position at which a full page still fits: a total of 1920 with a page of 800
        // gives the range 0..1120. A page of 0 gives the range 0..0, for which the bar is hidden.
        const int max = axis.page > 0 ? static_cast<int>(axis.total - axis.page) : 0;
        // The range goes before the value, because Qt cuts a value to the range in force: with an
        // old maximum of 500, a position of 900 would end up at 500.
        bar->setRange(0, max);
        bar->setPageStep(static_cast<int>(std::max<INT64>(axis.page, 1)));
        bar->setValue(static_cast<int>(axis.position));
    }
    applyingScrollBars_ = false;
}

void CBaseRemoteView::scrollContentsBy(int, int) {
    if (applyingScrollBars_)
        return;
    // The bars' absolute values are read instead of the distances Qt passes, so rounding cannot
    // add up. The flag false means horizontal, true vertical.
    scroller_.ScrollTo(false, horizontalScrollBar()->value());
    scroller_.ScrollTo(true, verticalScrollBar()->value());
    viewport()->update();
}

void CBaseRemoteView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A new window size changes the page and, in the scrolling modes, may change the total, so the
    // bars are computed again before painting.
    UpdateScrollSizes();
    viewport()->update();
}

void CBaseRemoteView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    try {
        // Qt does not support exceptions that leave an event handler, so they are caught here.
        // They are thrown as pointers, and the catcher has to delete them.
        DrawCurrentState(painter);
    } catch (Base::Exception* e) {
        delete e; // logged where it was thrown; the next update paints again
    }
}

POINT CBaseRemoteView::WindowPoint(const QPointF& position) const {
    const double ratio = PixelRatio();
    // Rounds down instead of towards zero. During a drag the pointer can be left of the viewport:
    // -0.4 at ratio 1.5 is -0.6 and becomes -1, still outside, where a plain cast would give 0.
    return POINT{static_cast<LONG>(std::floor(position.x() * ratio)), static_cast<LONG>(std::floor(position.y() * ratio))};
}

// Takes window pixels and returns 0 when nothing is sent: while paused or disabled, or when the
// point is not on the remote desktop.
int CBaseRemoteView::SendMouseEvent(MouseEventType type, DWORD data, LONG x, LONG y) {
    if (paused || inputDisabled)
        return 0;
    // Restarted before the mapping, so using the mouse beside the desktop also counts as local
    // activity for UpdateCursorMode. Typing does not restart it here.
    sinceInput_->Restart();
    POINT remote{};
    if (!MapViewToRemote(x, y, remote))
        return 0;
    return client_->SendInputEvent(new CMouseInputEvent(type, remote.x, remote.y, data));
}

int CBaseRemoteView::SendKeyboardEvent(KeyboardEventType type, WORD virtualKey, bool altHeld, bool ctrlHeld) {
    if (paused || inputDisabled || !CKeyboardFilter::IsSendable(virtualKey, altHeld, ctrlHeld))
        return 0;
    const int result = client_->SendInputEvent(new CKeyboardInputEvent(type, virtualKey));
    // Only events that passed the filter above are recorded, so ReleasePressedKeys does not
    // release a key the peer was never sent.
    keys_.Sent(type, virtualKey);
    return result;
}

// Sends straight through the client, past the paused and inputDisabled checks of
// SendKeyboardEvent. A key pressed before input was switched off would otherwise stay down at the
// peer.
void CBaseRemoteView::ReleasePressedKeys() {
    for (WORD key : keys_.TakePressed())
        client_->SendInputEvent(new CKeyboardInputEvent(KeyboardEventType::KeyUp, key));
}

void CBaseRemoteView::OnButton(QMouseEvent* event, bool down) {
    const POINT p = WindowPoint(event->position());
    switch (event->button()) {
    case Qt::LeftButton:
        SendMouseEvent(down ? MouseEventType::LeftDown : MouseEventType::LeftUp, 0, p.x, p.y);
        if (!down)
            setFocus(Qt::MouseFocusReason);
        break;
    case Qt::RightButton:
        SendMouseEvent(down ? MouseEventType::RightDown : MouseEventType::RightUp, 0, p.x, p.y);
        break;
    case Qt::BackButton:
    case Qt::ForwardButton:
        // The data value tells the side buttons apart: 1 for back, 2 for forward.
        SendMouseEvent(down ? MouseEventType::XDown : MouseEventType::XUp, event->button() == Qt::BackButton ? 1 : 2,
                       p.x, p.y);
        break;
    default: break; // the middle button stays here
    }
    event->accept();
}

void CBaseRemoteView::mousePressEvent(QMouseEvent* event) { OnButton(event, true); }

void CBaseRemoteView::mouseReleaseEvent(QMouseEvent* event) { OnButton(event, false); }

// Qt delivers the second press of a double click as this event instead of a press. Sent as a
// button down, it gives the peer down, up, down, up, from which it can recognise the double click
// itself.
void CBaseRemoteView::mouseDoubleClickEvent(QMouseEvent* event) { OnButton(event, true); }

void CBaseRemoteView::mouseMoveEvent(QMouseEvent* event) {
    const POINT p = WindowPoint(event->position());
    POINT remote{};
    if (MapViewToRemote(p.x, p.y, remote))
        SetDrawRemoteCursor(false);
    else
        OnPointerOutside();
    // Moves within the interval are dropped, not delayed: the next one carries the
    // pointer's newer place.
    if (sinceMove_->GetElapsedMilliseconds() > MoveIntervalMs) {
        // Restarted even if SendMouseEvent then sends nothing, so the interval counts attempts.
        sinceMove_->Restart();
        SendMouseEvent(MouseEventType::Move, 0, p.x, p.y);
    }
    event->accept();
}

void CBaseRemoteView::wheelEvent(QWheelEvent* event) {
    const POINT p = WindowPoint(event->position());
    // Limits the delta to 16 bits before the narrowing below: 40000 becomes 32767, where the cast
    // alone would wrap it to -25536. A negative delta is sign-extended into the DWORD, so -120
    // travels as 4294967176. A purely horizontal turn has a delta of 0 here and is not sent.
    const int delta = std::clamp(event->angleDelta().y(), -32768, 32767);
    if (delta != 0)
        SendMouseEvent(MouseEventType::Wheel, static_cast<DWORD>(static_cast<LONG>(static_cast<std::int16_t>(delta))),
                       p.x, p.y);
    event->accept();
}

void CBaseRemoteView::OnKey(QKeyEvent* event, KeyboardEventType type) {
    // Accepted even when nothing is sent, so that Qt does not offer the key to the parent widget.
    event->accept();
    // The X server repeats a held key as release and press pairs; only the presses go on.
    if (type == KeyboardEventType::KeyUp && event->isAutoRepeat())
        return;
    const WORD key = VirtualKeyOf(event, type);
    if (key == 0)
        return;
    SendKeyboardEvent(type, key, event->modifiers().testFlag(Qt::AltModifier),
                      event->modifiers().testFlag(Qt::ControlModifier));
}

// Returns 0 for a key that has no virtual key. It also keeps keycodesDown_, which remembers for
// each X key code the virtual key of its press, so it must see presses and releases in their
// order.
WORD CBaseRemoteView::VirtualKeyOf(QKeyEvent* event, KeyboardEventType type) {
    const unsigned keycode = event->nativeScanCode();
    _XDisplay* display = nullptr;
    // The interface is null when Qt does not run on X11; display then stays null and the toolkit's
    // key is used.
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        display = x11->display();
    // Without a key code of the window system (no X display), the toolkit's key names it.
    if (keycode == 0 || display == nullptr)
        return CVirtualKeyTable::FromQtKey(event->key(), event->modifiers().testFlag(Qt::KeypadModifier));
    // A release is the virtual key its press was, whatever the layout became meanwhile.
    const auto pressed = keycodesDown_.find(keycode);
    if (type == KeyboardEventType::KeyUp && pressed != keycodesDown_.end()) {
        // If the layout changes while a key is held, a fresh lookup could name another key for the
        // release, and the one first pressed would stay down at the peer.
        const WORD key = pressed->second;
        keycodesDown_.erase(pressed);
        return key;
    }
    // Looked up for each press, and for a release whose press is not in the map, so a changed
    // layout applies from the next key on.
    const WORD key = CX11KeyboardLayout::Read(display).VirtualKeyOf(keycode);
    if (key == 0) {
        Base::CLog::Instance().Write(LogLevel, u"Remote view - the key of key code %u has no virtual key, not sent",
                                     keycode);
        return 0;
    }
    if (type == KeyboardEventType::KeyDown)
        keycodesDown_[keycode] = key;
    return key;
}

void CBaseRemoteView::keyPressEvent(QKeyEvent* event) { OnKey(event, KeyboardEventType::KeyDown); }

void CBaseRemoteView::keyReleaseEvent(QKeyEvent* event) { OnKey(event, KeyboardEventType::KeyUp); }

void CBaseRemoteView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    // Once the focus is gone, releases go to another widget or window. Without this a held Alt,
    // for example, would stay down at the peer.
    ReleasePressedKeys();
    // The releases of these keys will not arrive here, so their entries would otherwise remain and
    // could answer a later, unrelated release.
    keycodesDown_.clear();
}

bool CBaseRemoteView::viewportEvent(QEvent* event) {
    // Qt sends Leave for the mouse area to the viewport, so it is caught here and not in event().
    if (event->type() == QEvent::Leave)
        OnPointerOutside();
    return QAbstractScrollArea::viewportEvent(event);
}

bool CBaseRemoteView::event(QEvent* event) {
    // Every key goes to the peer, none to this program's shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the key as a normal press, which then reaches
        // OnKey.
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

// Returning false tells Qt that the focus did not move, so Tab and Shift+Tab arrive as key presses
// and go to the peer.
bool CBaseRemoteView::focusNextPrevChild(bool) { return false; }

void CBaseRemoteView::SetDrawRemoteCursor(bool value) {
    // Called for every mouse move, so a repaint is asked for only when the value changes.
    if (drawRemoteCursor_ == value)
        return;
    drawRemoteCursor_ = value;
    viewport()->update();
}

void CBaseRemoteView::OnPointerOutside() {
    SetDrawRemoteCursor(true);
    viewport()->setCursor(Qt::ArrowCursor);
    // SetDrawRemoteCursor asks for no repaint if the flag was already true; this one covers that
    // case while remoteCursorDrawn_ is still false.
    if (!remoteCursorDrawn_)
        viewport()->update();
}

void CBaseRemoteView::SetLocalCursor(DWORD cursorId) { viewport()->setCursor(LocalShape(cursorId)); }

// Chooses after each update between the cursor painted into the picture and the local one. The
// painted cursor is used when the pointer is elsewhere or has been idle; otherwise the local
// cursor takes the shape of the peer's.
void CBaseRemoteView::UpdateCursorMode(const Base::SmartPtr<CCursorState>& previous,
                                       const Base::SmartPtr<CCursorState>& next) {
    // While this program has neither an active window nor a focused widget, the cursor mode stays
    // as it was.
    if (QApplication::activeWindow() == nullptr && QApplication::focusWidget() == nullptr)
        return;
    const DWORD sinceInput = sinceInput_->GetElapsedMilliseconds();
    const QPoint global = QCursor::pos();
    // widgetAt gives the topmost widget of this program at that point and null over other
    // programs' windows, so a covered viewport counts as left.
    if (QApplication::widgetAt(global) != viewport()) {
        SetDrawRemoteCursor(true);
        return;
    }
    const POINT p = WindowPoint(viewport()->mapFromGlobal(QPointF(global)));
    POINT remote{};
    if (!MapViewToRemote(p.x, p.y, remote)) {
        SetDrawRemoteCursor(true);
        viewport()->setCursor(Qt::ArrowCursor);
        return;
    }
    // Nobody here moved the mouse for a while: someone may be moving it over there.
    if (sinceInput > RemoteCursorAfterMs) {
        SetDrawRemoteCursor(true);
        return;
    }
    // The local pointer is over the desktop and in recent use, so it alone is shown. Its shape is
    // set only when the cursor number changed or there was no earlier one.
    SetDrawRemoteCursor(false);
    if (next.IsNull())
        viewport()->setCursor(Qt::ArrowCursor);
    else if (previous.IsNull() || previous->get_CursorId() != next->get_CursorId())
        SetLocalCursor(next->get_CursorId());
}

void CBaseRemoteView::OnClipboardChanged() {
    // WriteClipboard changes the clipboard too, which raises this same signal. Without the check
    // the peer's text would be sent straight back to it.
    if (clipboard_->HoldsOwnText())
        return; // the peer's own text, just written
    Base::SmartPtr<CClipboardState> state = CClipboardState::GetFromClipboard(clipboard_.get());
    // Content over the limit is not sent at all, rather than cut short.
    if (state.IsNull() || !state->IsWithinLimit())
        return;
    client_->SendClipboardState(state);
}

// Tells new text from old by the object and not by its characters. Equal text in a new object is
// therefore written again, which matters if the local clipboard has changed in between.
void CBaseRemoteView::WriteClipboard(const Base::SmartPtr<CDisplayState>& state) {
    Base::SmartPtr<CClipboardState> peerText = state.IsNull() ? nullptr : state->get_ClipboardState();
    // Every copy of the client's state carries the text until the next change set:
    // it is written once.
    if (peerText.IsNull() || peerText.get() == lastPeerClipboard_.get())
        return;
    // Holding the pointer keeps the object alive, so a later one cannot get the same address and
    // be mistaken for it. It is set before the write, so a write that throws is not repeated with
    // every update.
    lastPeerClipboard_ = peerText;
    peerText->SetToClipboard(clipboard_.get());
}

} // namespace RemoteDisplay
