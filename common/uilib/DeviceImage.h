#pragma once
// Flicker-free painting for the owner-drawn controls.
#include "base/SmartPtr.h"
#include "uilib/DpiConverter.h"

#include <QImage>
#include <QPainter>

class QWidget;

namespace UILib {

// An image as large as a widget in device pixels, painted in device-pixel
// coordinates (sizes at 96 DPI scale with Converter()), then copied onto the widget
// in one piece. Used inside the widget's paintEvent.
class CDeviceImage {
public:
    CDeviceImage(const QWidget* widget, const QColor& fill);
    ~CDeviceImage();
    CDeviceImage(const CDeviceImage&) = delete;
    CDeviceImage& operator=(const CDeviceImage&) = delete;

    QPainter& Painter() { return painter_; }
    // The whole image, in device pixels.
    QRect Rect() const { return image_.rect(); }
    const CDpiConverter& Converter() const { return *converter_; }
    int Dpi() const { return converter_->get_Dpi(); }
    double Ratio() const { return ratio_; }

    // Ends painting and draws the image on the widget, pixel for pixel.
    void Blit(QWidget* widget);

private:
    double ratio_;
    Base::SmartPtr<CDpiConverter> converter_;
    QImage image_;
    QPainter painter_;
};

} // namespace UILib
