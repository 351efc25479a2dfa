/*
 * Parses the SVG text anew on every call and leaves the painter's state as it was.
 */
#include "uilib/SvgPicture.h"

#include <QByteArray>
#include <QPainter>
#include <QSvgRenderer>

namespace UILib {

bool CSvgPicture::Render(QPainter& painter, const Base::String& svg, double scaleX, double scaleY, QPointF offset) {
    if (svg.IsNullOrEmpty())
        return false;
    const std::string utf8 = svg.ToUtf8();
    QSvgRenderer renderer(QByteArray(utf8.data(), static_cast<qsizetype>(utf8.size())));
    if (!renderer.isValid())
        return false;
    painter.save();
    // Scaling first makes the offset scale too: 10 at scale 1.5 lands 15 from the origin.
    painter.scale(scaleX, scaleY);
    painter.translate(offset);
    renderer.render(&painter, QRectF(QPointF(0, 0), renderer.defaultSize()));
    painter.restore();
    return true;
}

} // namespace UILib
