/*
 * Paints one frame of the peer's desktop from the state the base view holds. DrawCurrentState
 * works in two coordinate systems: background, monitors and pointer are placed in window pixels,
 * then the painter is restored and the messages and overlays are laid out in logical units.
 * Monitor pixels are converted to 32 bits in buffers kept between paints and scaled while drawing.
 * The frame also reports back to the base view whether the pointer was really drawn.
 */
#include "view/RemoteView.h"

#include "base/String.h"
#include "platform/Util.h"
#include "remotedisplay/BitmapConverter.h"
#include "uilib/QtText.h"

#include <QPainter>

#include <climits>

namespace RemoteDisplay {

namespace {

constexpr int TileSize = 32;

QFont TextFont(int pixelSize, QFont::Weight weight) {
    QFont font(QStringLiteral("Sans"));
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The share saved by compression, not the share that remains: 25 bytes sent for 100 gives 0.75. It
// is negative when the data grew, and 0 before any traffic, which avoids dividing by zero.
double Ratio(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? 0.0 : 1.0 - static_cast<double>(part) / static_cast<double>(whole);
}

} // namespace

CRemoteView::CRemoteView(Base::SmartPtr<CRemoteClientBase> remoteClient, QWidget* parent)
    : CRemoteView(remoteClient, CCursorPictureCache::FromTheme(), parent) {}

CRemoteView::CRemoteView(Base::SmartPtr<CRemoteClientBase> remoteClient, CCursorPictureCache cursors, QWidget* parent)
    : CBaseRemoteView(remoteClient, parent), cursors_(std::move(cursors)), background_(BackgroundTile()) {}

QImage CRemoteView::BackgroundTile() {
    // Two slate tones in a diagonal weave: quiet behind a desktop, plain as "nothing here".
    QImage tile(TileSize, TileSize, QImage::Format_RGB32);
    // The weave repeats every 8 pixels in both directions. TileSize must stay a multiple of 8, or
    // seams show where tiles meet.
    for (int y = 0; y < TileSize; ++y)
        for (int x = 0; x < TileSize; ++x)
            tile.setPixel(x, y, ((x + y) / 4) % 2 == 0 ? qRgb(46, 52, 64) : qRgb(52, 59, 72));
    return tile;
}

void CRemoteView::DrawCurrentState(QPainter& painter) {
    const double ratio = PixelRatio();
    const QSize client = ClientPixels();
    const QRectF full(0, 0, client.width(), client.height());
    painter.save();
    // Window pixels from here on: pictures land on device pixels exactly.
    painter.scale(1.0 / ratio, 1.0 / ratio);
    painter.setBrushOrigin(0, 0);
    painter.fillRect(full, background_);
    // Cleared before anything can return early, so the flag is true only after a paint in which
    // DrawRemoteCursor got to its end.
    SetRemoteCursorDrawn(false);
    Base::SmartPtr<CDisplayState> state = GetCurrentState();
    if (state.IsNull()) {
        painter.restore();
        DrawUnavailable(painter, QRectF(QPointF(0, 0), QSizeF(viewport()->size())));
        return;
    }
    QRectF picture;
    const bool drawn = DrawMonitors(painter, GetBorderSize(), picture);
    if (drawn && GetDrawRemoteCursor())
        DrawRemoteCursor(painter);
    painter.restore();
    if (!drawn)
        return;
    // The painter is back in logical units, so the picture's window pixels are divided by the
    // ratio: at ratio 2, a width of 1920 becomes 960.
    if (paused)
        DrawPausedOverlay(painter, QRectF(picture.topLeft() / ratio, picture.size() / ratio));
    if (showStatistics)
        DrawStatisticsOverlay(painter);
}

bool CRemoteView::DrawMonitors(QPainter& painter, const BorderSize& b, QRectF& picture) {
    Base::SmartPtr<CDisplayState> state = GetCurrentState();
    const RECT desktop = state->GetDesktopRect();
    const double dw = static_cast<double>(desktop.right) - desktop.left;
    const double dh = static_cast<double>(desktop.bottom) - desktop.top;
    // An empty target or desktop ends here, before the divisions below. The caller then leaves out
    // the pointer and both overlays.
    if (b.width <= 0 || b.height <= 0 || dw <= 0 || dh <= 0)
        return false;
    const double sx = b.width / dw, sy = b.height / dh;
    // Scrolling moves the picture the opposite way, so a scroll position of 100 shifts it 100
    // window pixels to the left.
    const QPointF origin(static_cast<double>(b.left) - GetScroller().X(), static_cast<double>(b.top) - GetScroller().Y());
    picture = QRectF(origin, QSizeF(b.width, b.height));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    Base::SmartPtr<MonitorStateList> monitors = state->get_MonitorStates();
    for (int i = 0; i < monitors->get_Count(); ++i) {
        Base::SmartPtr<CMonitorState> monitor = monitors->get_Item(i);
        const QImage* image = GetMonitorPicture(i, monitor->get_Image());
        if (image == nullptr)
            return false;
        const RECT& m = monitor->get_Rect();
        // Positions count from the desktop's own corner, which may be negative. With a desktop
        // from -1920 to 1920 shown 1920 wide, sx is 0.5 and a monitor at 0 starts 960 pixels from
        // the origin. Both corners are scaled from desktop coordinates, so neighbouring monitors
        // get the same value for a shared edge and no gap opens.
        const QPointF topLeft(origin.x() + (static_cast<double>(m.left) - desktop.left) * sx,
                              origin.y() + (static_cast<double>(m.top) - desktop.top) * sy);
        const QPointF bottomRight(origin.x() + (static_cast<double>(m.right) - desktop.left) * sx,
                                  origin.y() + (static_cast<double>(m.bottom) - desktop.top) * sy);
        painter.drawImage(QRectF(topLeft, bottomRight), *image, QRectF(image->rect()));
    }
    return true;
}

const QImage* CRemoteView::GetMonitorPicture(int index, const Base::SmartPtr<CBitmapImage>& image) {
    if (image.IsNull())
        return nullptr;
    const unsigned w = image->get_Width(), h = image->get_Height();
    // An index seen for the first time gets an empty entry here, whose null image32 leads to the
    // allocation below.
    MonitorPicture& kept = monitors_[index];
    if (kept.image32.IsNull() || kept.image32->get_Width() != w || kept.image32->get_Height() != h) {
        const ULONGLONG bytes = CBitmapImage::GetBufferSize(w, h, 32);
        // The byte array is sized by an int, so a larger picture is refused before the cast could
        // overflow.
        if (bytes > static_cast<ULONGLONG>(INT_MAX))
            return nullptr;
        kept.image32 = new CBitmapImage(w, h, 32, new Base::ByteArray(static_cast<int>(bytes)));
        // This QImage does not copy the pixels but refers to image32's buffer. The two must be
        // replaced together, and the conversion below shows up in the picture without further
        // work.
        kept.picture = QImage(kept.image32->get_Buffer()->get_Data(), static_cast<int>(w), static_cast<int>(h),
                              static_cast<qsizetype>(kept.image32->GetStride()), QImage::Format_RGB32);
    }
    if (!CBitmapConverter::ConvertImageDepth(image, kept.image32))
        return nullptr;
    return &kept.picture;
}

void CRemoteView::DrawRemoteCursor(QPainter& painter) {
    Base::SmartPtr<CDisplayState> state = GetCurrentState();
    Base::SmartPtr<CCursorState> cursor = state->get_CursorState();
    const CursorPicture* picture = cursor.IsNull() ? nullptr : cursors_.Find(cursor->get_CursorId());
    POINT at{};
    // The null test comes first because cursor itself may be null, and a null cursor always gives
    // a null picture.
    if (picture == nullptr || !MapRemoteToView(cursor->get_X(), cursor->get_Y(), at))
        return;
    // DrawMonitors left smoothing on. The pointer is drawn unscaled with its hot spot on the
    // position: at (100, 50) with hot spot (4, 8), the image starts at (96, 42).
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QPointF(at.x - picture->hotSpot.x(), at.y - picture->hotSpot.y()), picture->image);
    SetRemoteCursorDrawn(true);
}

void CRemoteView::DrawUnavailable(QPainter& painter, const QRectF& full) {
    painter.setPen(Qt::white);
    painter.setFont(TextFont(60, QFont::Thin));
    painter.drawText(full.adjusted(50, 50, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     QStringLiteral("Desktop Unavailable"));
}

void CRemoteView::DrawPausedOverlay(QPainter& painter, const QRectF& picture) {
    painter.fillRect(picture, QColor(0, 0, 0, 180));
    painter.setPen(Qt::white);
    painter.setFont(TextFont(30, QFont::Thin));
    painter.drawText(QRectF(picture.left() + 10, picture.top() + 10, picture.width() - 10, picture.height() - 10),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QStringLiteral("Session Paused"));
}

void CRemoteView::DrawStatisticsOverlay(QPainter& painter) {
    const DWORD age = AgeTimer().GetElapsedMilliseconds();
    // The time between two paints of this overlay: readings of 1000 and then 1040 show 40 ms.
    // Paints without the overlay don't update the stored reading, so the first value after
    // switching it on covers the whole gap.
    const int delay = static_cast<int>(age - lastStatisticsAge_);
    lastStatisticsAge_ = age;
    Base::SmartPtr<CRemoteClientBase> client = GetClient();
    const Transports::ChannelStatistics stats = client->GetChannelStatistics();
    Base::SmartPtr<CBitmapImage> first = GetCurrentState()->GetFirstMonitorImage();
    const Base::String text = Base::String::Format(
        u"%d x %d pixels, Delay: %dms\n%s\nBytes Sent: %s, Received: %s\nPackets Sent: %I64u, Received: %I64u\n"
        u"Comp Ratio Send: %.3f%%, Receive: %.3f%%",
        first.IsNull() ? 0 : static_cast<int>(first->get_Width()), first.IsNull() ? 0 : static_cast<int>(first->get_Height()),
        delay, client->GetChannelName(), Platform::CUtil::FormatByteSize(stats.BytesSent),
        Platform::CUtil::FormatByteSize(stats.BytesReceived), static_cast<ULONGLONG>(stats.PacketsSent),
        static_cast<ULONGLONG>(stats.PacketsReceived),
        Ratio(stats.SendBytesAfterCompression, stats.SendBytesBeforeCompression) * 100.0,
        Ratio(stats.ReceiveBytesBeforeDecompression, stats.ReceiveBytesAfterDecompression) * 100.0);
    const QRectF box(0, 0, 220, 60);
    painter.fillRect(box, QColor(0, 0, 0, 150));
    painter.setPen(QColor(0, 255, 0));
    painter.setFont(TextFont(10, QFont::Normal));
    // Text that doesn't fit is cut at the box, so it can't run over the desktop without the dark
    // backing.
    painter.setClipRect(box);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, UILib::ToQString(text));
    painter.setClipping(false);
}

} // namespace RemoteDisplay
