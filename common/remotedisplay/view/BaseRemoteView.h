#pragma once
#include "base/SmartPtr.h"
#include "client/KeyboardFilter.h"
#include "client/RemoteClientBase.h"
#include "client/RemoteViewScroller.h"
#include "platform/SimpleTimer.h"
#include "remotedisplay/DisplayState.h"
#include "remotedisplay/ViewGeometry.h"
#include "uilib/MessageTarget.h"
#include "view/QtClipboard.h"

#include <QAbstractScrollArea>

#include <atomic>
#include <map>
#include <memory>

namespace RemoteDisplay {

// The window that shows the peer's desktop and sends the user's mouse, keyboard and
// clipboard to it. It starts the client's polling when it is made (the owner closes
// the client when the session ends), redraws on the polling thread's requests (at most
// one queued, WM_USER+401), places the desktop by the scaling mode with scroll bars
// where the mode scrolls, and decides whether the peer's pointer is shown as the local
// cursor or drawn into the picture. Drawing is left to the derived class.
//
// Geometry is in window pixels (the device's pixels, the logical size times the
// device pixel ratio), so a desktop shown one to one stays sharp on a scaled screen.
// A display state without monitors counts as no state: nothing is drawn from it and
// no input is placed by it. UI thread.
class CBaseRemoteView : public QAbstractScrollArea, public UILib::IMessageTarget {
public:
    static constexpr DWORD MoveIntervalMs = 25;
    static constexpr DWORD RemoteCursorAfterMs = 1000;
    static constexpr int LineStep = 8;

    // A null client throws ArgumentNullException "Argument remoteClient is NULL".
    explicit CBaseRemoteView(Base::SmartPtr<CRemoteClientBase> remoteClient, QWidget* parent = nullptr);
    ~CBaseRemoteView() override;

    // WM_USER+401: takes the client's state and repaints.
    LRESULT OnWindowMessage(Platform::CWindowMessage& message) override;

    // Takes the client's current state (a private copy), recomputes scrolling and the
    // cursor mode, writes clipboard text that came from the peer, and repaints now.
    void UpdateFromClient();
    void UpdateScrollSizes();
    BorderSize GetBorderSize() const;
    // Window pixels to the peer's desktop and back.
    bool MapViewToRemote(LONG x, LONG y, POINT& remote) const;
    bool MapRemoteToView(LONG x, LONG y, POINT& view) const;
    // The client's SendInputEvent result; 0 when nothing was sent (paused, input
    // disabled, outside the picture, a key that stays here).
    int SendMouseEvent(MouseEventType type, DWORD data, LONG x, LONG y);
    int SendKeyboardEvent(KeyboardEventType type, WORD virtualKey, bool altHeld, bool ctrlHeld);
    // Sends the release of every key sent down and not up since.
    void ReleasePressedKeys();

    // Display options; the application sets only the scaling mode.
    int scalingMode = 1;
    float zoomFactor = 1.0f;
    bool showStatistics = false;
    bool paused = false;
    bool inputDisabled = false;

    Base::SmartPtr<CDisplayState> GetCurrentState() const { return state_; }
    bool IsRemoteCursorDrawn() const { return remoteCursorDrawn_; }
    bool GetDrawRemoteCursor() const { return drawRemoteCursor_; }
    void SetDrawRemoteCursor(bool value);
    const CRemoteViewScroller& GetScroller() const { return scroller_; }
    // Redraw requests queued and not yet handled.
    LONG PendingUpdates() const { return pending_->load(); }
    HWND GetHandle() const { return handle_; }
    // The client area in window pixels.
    QSize ClientPixels() const;

protected:
    // Paints the current state into the client area (window pixels).
    virtual void DrawCurrentState(QPainter& painter) = 0;
    void SetRemoteCursorDrawn(bool drawn) { remoteCursorDrawn_ = drawn; }
    Base::SmartPtr<CRemoteClientBase> GetClient() const { return client_; }
    double PixelRatio() const;
    Platform::CSimpleTimer& AgeTimer() { return *age_; }

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // The toolkit turns the second press of a double click into a double-click event; it
    // is a press like any other for the peer, which judges clicks by its own timing.
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    CViewGeometry Geometry() const;
    POINT WindowPoint(const QPointF& position) const;
    void OnKey(QKeyEvent* event, KeyboardEventType type);
    // The virtual key of a key event: on X, the key the user pressed, by the layout of
    // this display's keyboard (CVirtualKeyLayout), 0 (logged) for a key without one;
    // elsewhere the toolkit's key through the US table.
    WORD VirtualKeyOf(QKeyEvent* event, KeyboardEventType type);
    void OnButton(QMouseEvent* event, bool down);
    void OnPointerOutside();
    void UpdateCursorMode(const Base::SmartPtr<CCursorState>& previous, const Base::SmartPtr<CCursorState>& next);
    void SetLocalCursor(DWORD cursorId);
    void ApplyScrollBars();
    void OnClipboardChanged();
    void WriteClipboard(const Base::SmartPtr<CDisplayState>& state);

    Base::SmartPtr<CRemoteClientBase> client_;
    HWND handle_ = 0;
    std::shared_ptr<std::atomic<LONG>> pending_;
    Base::SmartPtr<CDisplayState> state_;
    CRemoteViewScroller scroller_;
    CKeyboardFilter keys_;
    std::map<unsigned, WORD> keycodesDown_; // X key code -> the virtual key its press was sent as
    Base::SmartPtr<CQtClipboard> clipboard_;
    Base::SmartPtr<CClipboardState> lastPeerClipboard_;
    Base::SmartPtr<Platform::CSimpleTimer> age_;
    Base::SmartPtr<Platform::CSimpleTimer> sinceInput_;
    Base::SmartPtr<Platform::CSimpleTimer> sinceMove_;
    bool drawRemoteCursor_ = false;
    bool remoteCursorDrawn_ = false;
    bool applyingScrollBars_ = false;
};

} // namespace RemoteDisplay
