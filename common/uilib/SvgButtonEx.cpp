/*
 * Paints a button in layers on an off-screen canvas, then copies the result to the widget in one
 * step. The background comes first, then up to three lines of text through PaintLine, and the icon
 * last, so it lies over both.
 */
#include "uilib/SvgButtonEx.h"

#include "uilib/DeviceImage.h"
#include "uilib/DrawTextFormat.h"
#include "uilib/QtText.h"
#include "uilib/SvgPicture.h"
#include "uilib/VerticalGradient.h"

namespace UILib {
namespace {

void PaintLine(CDeviceImage& canvas, CButtonTextStyle* style, const QString& text) {
    if (style == nullptr)
        return;
    // Font and rectangle both follow the canvas's DPI, so the text keeps its place as the button
    // scales.
    QPainter& p = canvas.Painter();
    p.setFont(style->Style->FontForDpi(canvas.Dpi()));
    p.setPen(ToQColor(style->Style->TextColour));
    p.drawText(canvas.Converter().Scale(style->Rect), ToQtTextFlags(style->Format), text);
}

} // namespace

CSvgButtonEx::CSvgButtonEx(QWidget* parent) : CHoverButton(parent) {}

BOOL CSvgButtonEx::SetButtonStyle(Base::SmartPtr<CSvgButtonExStyle> style) {
    if (!style)
        return FALSE;
    style_ = std::move(style);
    update();
    return TRUE;
}

void CSvgButtonEx::paintEvent(QPaintEvent*) {
    if (!style_)
        return;
    CDeviceImage canvas(this, Qt::white);
    QPainter& p = canvas.Painter();
    // Pressed wins over hover, since a held button is normally hovered as well.
    const CButtonExStyle::Gradient& g = isDown() ? style_->Pressed : IsHovered() ? style_->Hover : style_->Normal;
    p.setPen(QPen(ToQColor(style_->Border), 1));
    p.setBrush(CVerticalGradient::Brush(canvas.Rect().size(), g.Top, g.Bottom));
    // CornerSize is a diameter: 8 gives a radius of 4.
    const qreal radius = style_->CornerSize / 2.0;
    // The half-pixel inset centres the one-pixel border on whole pixels; on the edge itself, half
    // of it would be cut off.
    p.drawRoundedRect(QRectF(canvas.Rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);

    PaintLine(canvas, style_->Caption.get(), text());
    if (!SubCaption.IsNullOrEmpty())
        PaintLine(canvas, style_->SubCaption.get(), ToQString(SubCaption));
    if (!ThirdText.IsNullOrEmpty())
        PaintLine(canvas, style_->ThirdText.get(), ToQString(ThirdText));

    CSvgPicture::Render(p, style_->Icon, canvas.Ratio(), canvas.Ratio(),
                        QPointF(style_->IconRect.left, style_->IconRect.top));
    canvas.Blit(this);
}

} // namespace UILib
