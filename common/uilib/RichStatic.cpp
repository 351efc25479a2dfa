/*
 * Replaces the label's own painting with a font style's, drawn on a transparent image that is then
 * copied to the widget.
 */
#include "uilib/RichStatic.h"

#include "uilib/DeviceImage.h"

namespace UILib {

CRichStatic::CRichStatic(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

void CRichStatic::SetFontStyle(CFontStyle* style) {
    style_ = style;
    if (style_ != nullptr)
        setFont(style_->CreateFont());
    update();
}

void CRichStatic::paintEvent(QPaintEvent*) {
    if (style_ == nullptr)
        return;
    CDeviceImage canvas(this, Qt::transparent);
    style_->PaintText(canvas.Painter(), canvas.Rect(), text(), canvas.Dpi());
    canvas.Blit(this);
}

} // namespace UILib
