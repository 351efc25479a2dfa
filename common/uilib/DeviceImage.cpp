#include "uilib/DeviceImage.h"

#include "uilib/DpiUtil.h"

#include <QWidget>

#include <cmath>

namespace UILib {

CDeviceImage::CDeviceImage(const QWidget* widget, const QColor& fill)
    : ratio_(widget->devicePixelRatioF()),
      converter_(CDpiUtil::GetInstance()->CreateConverter(widget)),
      image_(static_cast<int>(std::ceil(widget->width() * ratio_)), static_cast<int>(std::ceil(widget->height() * ratio_)),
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
