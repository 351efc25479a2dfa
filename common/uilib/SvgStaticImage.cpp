/*
 * Parses and draws the SVG text again on each paint, over a transparent canvas, so empty or broken
 * text leaves the picture blank.
 */
#include "uilib/SvgStaticImage.h"

#include "uilib/DeviceImage.h"
#include "uilib/SvgPicture.h"

namespace UILib {

CSvgStaticImage::CSvgStaticImage(Base::String svgText, QWidget* parent) : QWidget(parent), svg_(std::move(svgText)) {}

void CSvgStaticImage::paintEvent(QPaintEvent*) {
    CDeviceImage canvas(this, Qt::transparent);
    CSvgPicture::Render(canvas.Painter(), svg_, canvas.Ratio(), canvas.Ratio());
    canvas.Blit(this);
}

} // namespace UILib
