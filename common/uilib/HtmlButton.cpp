/*
 * Paints a text button by handing its text to the font style that fits the down state, by way of a
 * CDeviceImage. Only a raw pointer to the style is kept, so the style and its two font styles must
 * live as long as the button uses them.
 */
#include "uilib/HtmlButton.h"

#include "base/Exception.h"
#include "uilib/Cursor.h"
#include "uilib/DeviceImage.h"

namespace UILib {

CHtmlButton::CHtmlButton(QWidget* parent) : QAbstractButton(parent) { setCursor(CCursor::Hand()); }

int CHtmlButton::SetButtonStyle(CHtmlButtonStyle* pStyle) {
    if (pStyle == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument pStyle is NULL");
    style_ = pStyle;
    update();
    return 1;
}

void CHtmlButton::paintEvent(QPaintEvent*) {
    if (style_ == nullptr)
        return;
    CFontStyle* fontStyle = isDown() ? style_->Pressing : style_->Normal;
    CDeviceImage canvas(this, Qt::white);
    // Rectangle and DPI both come from the canvas, so the text is sized in the pixels it is
    // painted in.
    fontStyle->PaintText(canvas.Painter(), canvas.Rect(), text(), canvas.Dpi());
    canvas.Blit(this);
}

} // namespace UILib
