/*
 * Opens the X connections and builds the pointer source and the input injector on top of them,
 * then serves each request through those parts. Availability is settled once in the constructor,
 * and the other methods check it, or the part they need, before touching X. The clipboard's two
 * directions share one sequence number: whoever reads or writes the clipboard stores the number
 * last seen, and only a different number counts as news.
 */
#include "x11/CommonDisplayWindow.h"

#include "base/CLog.h"
#include "base/Exception.h"
#include "base/ScopeLock.h"
#include "remotedisplay/ClipboardChange.h"

#include <chrono>

namespace RemoteDisplay {

namespace {
constexpr unsigned LogLevel = 256;
constexpr DWORD kClipboardInterval = 500;
} // namespace

CCommonDisplayWindow::CCommonDisplayWindow() : cursorIdentifier_(new CCursorIdentifier()) {
    captureDisplay_ = CX11Display::Open();
    auto injection = CX11Display::Open();
    clipboard_ = CX11Clipboard::Create();
    // One missing connection makes the whole window unavailable, and the cursor source and
    // injector then stay null.
    available_ = captureDisplay_ && injection && clipboard_;
    if (!available_) {
        Base::CLog::Instance().Write(LogLevel, u"%s",
                                     u"Display window - no X11 session: the remote screen needs an X11 session");
        return;
    }
    cursorSource_ = new CX11CursorSource(captureDisplay_);
    injector_ = new CX11InputInjector(injection);
}

CCommonDisplayWindow::~CCommonDisplayWindow() {
    if (injector_) injector_->ReleaseAll();
}

DWORD CCommonDisplayWindow::TickCount() {
    using namespace std::chrono;
    // The cut to 32 bits wraps after about 49.7 days. Unsigned differences stay right across the
    // wrap: 100 minus 4294967096 gives 300.
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int CCommonDisplayWindow::StartSession(int flags) {
    Base::ScopeLock capture(&captureLock_);
    if (!available_) return 0;
    sessionFlags_ = flags;
    cursorIdentifier_->Reset();
    injector_->ReleaseAll();
    Base::ScopeLock clipboard(&clipboardLock_);
    clipboardSequence_ = clipboard_->GetSequenceNumber();
    return 1;
}

int CCommonDisplayWindow::EndSession() {
    if (!available_) return 0;
    injector_->ReleaseAll();
    return 1;
}

int CCommonDisplayWindow::FollowInputDesktop(int /*throttle*/) {
    // The damage capture calls this with the capture lock already held, so it relies on that lock
    // being re-entrant.
    Base::ScopeLock capture(&captureLock_);
    if (!desktopNoticeLogged_) {
        desktopNoticeLogged_ = true;
        Base::CLog::Instance().Write(LogLevel, u"%s",
                                     u"Display window - X11 has no separate input desktop to follow");
    }
    return 0;
}

Base::SmartPtr<CCursorState> CCommonDisplayWindow::GetCursorState() {
    Base::ScopeLock capture(&captureLock_);
    if (!available_) return nullptr;
    return cursorSource_->GetCursorState(*cursorIdentifier_);
}

void CCommonDisplayWindow::KeepCursorName() {
    if (cursorSource_) cursorSource_->KeepName();
}

void CCommonDisplayWindow::CursorShapeChanged() {
    if (cursorSource_) cursorSource_->ForgetName();
}

int CCommonDisplayWindow::GetClipboardChanges(Base::SmartPtr<CDisplayStateChanges> displayStateChanges) {
    if (!displayStateChanges) Base::Throw<Base::ArgumentNullException>(u"Argument displayStateChanges is NULL");
    if (!available_) return 1;
    const DWORD now = TickCount();
    // Exactly 500 ms is still too early; 501 ms lets the look go ahead.
    if (now - lastClipboardCheck_ <= kClipboardInterval) return 1;
    Base::ScopeLock clipboard(&clipboardLock_);
    lastClipboardCheck_ = now;
    const DWORD sequence = clipboard_->GetSequenceNumber();
    if (sequence == clipboardSequence_) return 1;
    // Stored before the text is read, so text that is missing or over the limit is not tried again
    // until the clipboard changes once more.
    clipboardSequence_ = sequence;
    auto state = CClipboardState::GetFromClipboard(clipboard_.get());
    if (state && state->IsWithinLimit())
        displayStateChanges->get_DisplayChanges()->Add(Base::SmartPtr<CDisplayStateChange>(new CClipboardChange(state)));
    return 1;
}

int CCommonDisplayWindow::SendInputEvent(Base::SmartPtr<CInputEvent> inputEvent) {
    if (!inputEvent) Base::Throw<Base::ArgumentNullException>(u"Argument inputEvent is NULL");
    if (!available_) return 0;
    return injector_->SendInputEvent(inputEvent);
}

int CCommonDisplayWindow::SendClipboardState(Base::SmartPtr<CClipboardState> clipboardState) {
    if (!clipboardState) Base::Throw<Base::ArgumentNullException>(u"Argument clipboardState is NULL");
    if (!available_) return 0;
    Base::ScopeLock clipboard(&clipboardLock_);
    clipboardState->SetToClipboard(clipboard_.get());
    // Taking the number after the write, under the same lock, makes the next look find it
    // unchanged, so the peer's text is not echoed.
    clipboardSequence_ = clipboard_->GetSequenceNumber();
    return 1;
}

} // namespace RemoteDisplay
