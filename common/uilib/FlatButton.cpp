/*
 * Paints a rounded button from a style object, with the hover state from CHoverButton and the down
 * state from Qt. paintEvent draws into a CDeviceImage and then copies it to the widget, so all its
 * sizes are device pixels.
 */
#include "uilib/FlatButton.h"

#include "base/Exception.h"
#include "uilib/DeviceImage.h"

namespace UILib {

CFlatButton::CFlatButton(QWidget* parent) : CHoverButton(parent) {}

int CFlatButton::SetButtonStyle(Base::SmartPtr<CFlatButtonStyle> style) {
    if (!style)
        Base::Throw<Base::ArgumentNullException>(u"Argument style is NULL");
    style_ = std::move(style);
    update();
    return 1;
}

void CFlatButton::paintEvent(QPaintEvent*) {
    if (!style_)
        return;
    // White is what shows in the corners outside the rounded rectangle.
    CDeviceImage canvas(this, Qt::white);
    QPainter& p = canvas.Painter();
    // Pressed is tested first, since a button held down is normally hovered too.
    const COLORREF fill = isDown() ? style_->Pressed : IsHovered() ? style_->Hover : style_->Normal;
    p.setPen(QPen(ToQColor(style_->Border), 1));
    p.setBrush(ToQColor(fill));
    // The pen stays inside the rectangle; the corner ellipse is scaled to the DPI.
    const qreal radius = canvas.Converter().Scale(style_->CornerSize) / 2.0;
    // In an image 100 pixels wide the edges lie at 0.5 and 99.5, so the pen fills pixels 0 and 99
    // exactly.
    p.drawRoundedRect(QRectF(canvas.Rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    if (!text().isEmpty()) {
        p.setPen(ToQColor(style_->Text));
        // The image has a ratio of 1 while it is painted, so Qt does not enlarge the font by
        // itself.
        p.setFont(canvas.Converter().Scale(font()));
        p.drawText(canvas.Rect(), Qt::AlignCenter | Qt::TextSingleLine | Qt::TextHideMnemonic, text());
    }
    canvas.Blit(this);
}

} // namespace UILib
