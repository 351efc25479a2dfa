#pragma once
#include "view/BaseRemoteView.h"
#include "view/CursorPictureCache.h"

#include <QImage>

#include <map>

namespace RemoteDisplay {

// The remote view the application shows: each monitor of the peer's desktop painted
// in its place with smooth scaling, the peer's pointer drawn from cursor pictures when
// the base view asks for it, "Desktop Unavailable" over a tiled background while no
// desktop is known, and the paused and statistics overlays. Monitor pictures are kept
// per monitor and refilled at every paint; they are made anew only when a monitor's
// size changes. UI thread.
class CRemoteView : public CBaseRemoteView {
public:
    // The X cursor theme's pointer pictures unless a cache is given.
    explicit CRemoteView(Base::SmartPtr<CRemoteClientBase> remoteClient, QWidget* parent = nullptr);
    CRemoteView(Base::SmartPtr<CRemoteClientBase> remoteClient, CCursorPictureCache cursors, QWidget* parent = nullptr);

    // The tile behind and around the desktop.
    static QImage BackgroundTile();

protected:
    void DrawCurrentState(QPainter& painter) override;

private:
    struct MonitorPicture {
        Base::SmartPtr<CBitmapImage> image32;
        QImage picture; // over image32's pixels
    };

    // The monitor's pixels at 32 bits, in the picture kept for its index; null when
    // they cannot be converted.
    const QImage* GetMonitorPicture(int index, const Base::SmartPtr<CBitmapImage>& image);
    // Every monitor in its place; false when one could not be drawn (the paint stops).
    bool DrawMonitors(QPainter& painter, const BorderSize& b, QRectF& picture);
    void DrawRemoteCursor(QPainter& painter);
    void DrawUnavailable(QPainter& painter, const QRectF& full);
    void DrawPausedOverlay(QPainter& painter, const QRectF& picture);
    void DrawStatisticsOverlay(QPainter& painter);

    CCursorPictureCache cursors_;
    std::map<int, MonitorPicture> monitors_;
    QBrush background_;
    DWORD lastStatisticsAge_ = 0;
};

} // namespace RemoteDisplay
