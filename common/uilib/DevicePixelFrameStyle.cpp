/*
 * Redraws the frames of scroll areas so that they land on whole device pixels at fractional
 * scales. drawControl hands everything else to the base style. For such a frame it finds the whole
 * pixels inside the rectangle, lets the base style draw into an image of that size and copies the
 * image back through the inverse transform.
 */
#include "uilib/DevicePixelFrameStyle.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyleOption>

#include <cmath>

namespace UILib {
namespace {

bool IsWhole(qreal scale) { return scale == std::floor(scale); }

// The whole device pixels inside rect, a rectangle in device coordinates.
QRect WholePixels(const QRectF& rect) {
    // Rounds inwards: edges at 0.5 and 10.5 give pixels 1 to 9. The 1 is taken off because QRect's
    // corners are inclusive.
    return QRect(QPoint(static_cast<int>(std::ceil(rect.left())), static_cast<int>(std::ceil(rect.top()))),
                 QPoint(static_cast<int>(std::floor(rect.right())) - 1, static_cast<int>(std::floor(rect.bottom())) - 1));
}

} // namespace

CDevicePixelFrameStyle::CDevicePixelFrameStyle(const QString& key) : QProxyStyle(key) {}

void CDevicePixelFrameStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                         const QWidget* widget) const {
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    const QTransform toDevice = painter->deviceTransform();
    // The mapping below needs a transform that only scales and moves, since a rotated rectangle
    // would not map to a pixel rectangle.
    if (element != CE_ShapedFrame || frame == nullptr || qobject_cast<const QAbstractScrollArea*>(widget) == nullptr ||
        !toDevice.isAffine() || toDevice.isRotating() || (IsWhole(toDevice.m11()) && IsWhole(toDevice.m22()))) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const QRect pixels = WholePixels(toDevice.mapRect(QRectF(option->rect)));
    if (pixels.isEmpty())
        return;
    // The frame as the base style draws it at a ratio of 1, one image pixel a device pixel.
    QImage image(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The copy keeps the frame's line width and state, but its rectangle is the whole image.
        QStyleOptionFrame atOne(*frame);
        atOne.rect = image.rect();
        QPainter imagePainter(&image);
        QProxyStyle::drawControl(element, &atOne, &imagePainter, widget);
    }
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Mapped back to logical coordinates, so that the painter's own transform puts each image
    // pixel on one device pixel.
    painter->drawImage(toDevice.inverted().mapRect(QRectF(pixels)), image);
    painter->restore();
}

void CDevicePixelFrameStyle::Install() {
    // The application takes ownership of the new style, so nothing deletes it here.
    QApplication::setStyle(new CDevicePixelFrameStyle(QApplication::style()->name()));
}

} // namespace UILib
