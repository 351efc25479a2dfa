#include "uilib/DeviceImage.h"

#include "uilib/DpiUtil.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace UILib {

CDeviceImage::CDeviceImage(const QWidget* widget, const QColor& fill)
    : ratio_(widget->devicePixelRatioF()),
      converter_(CDpiUtil::GetInstance()->CreateConverter(widget)),
      // The whole device pixels the widget covers wherever it lies: at a fractional
      // scale its last, partly covered pixel may be cut off on screen, and a border
      // drawn there with it.
      image_(std::max(1, static_cast<int>(std::floor(widget->width() * ratio_))),
             std::max(1, static_cast<int>(std::floor(widget->height() * ratio_))),
             QImage::Format_ARGB32_Premultiplied) {
    image_.fill(fill);
    painter_.begin(&image_);
    painter_.setRenderHint(QPainter::Antialiasing, true);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
}

CDeviceImage::~CDeviceImage() {
    if (painter_.isActive())
        painter_.end();
}

void CDeviceImage::Blit(QWidget* widget) {
    if (painter_.isActive())
        painter_.end();
    image_.setDevicePixelRatio(ratio_);
    QPainter target(widget);
    target.drawImage(QPointF(0, 0), image_);
}

} // namespace UILib
