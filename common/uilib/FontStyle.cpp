/*
 * Turns a style's point size, weight and flag bits into Qt fonts and paints text with them.
 * CreateFont builds the 96 DPI font on its first call and keeps it in font_; FontForDpi copies
 * that font and sets a new pixel size, and PaintText draws with the copy. Later changes to the
 * face, weight or flags do not reach the kept font.
 */
#include "uilib/FontStyle.h"

#include "uilib/MulDiv.h"
#include "uilib/QtText.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

namespace UILib {

CFontStyle::CFontStyle(const char16_t* face, int pointSize, COLORREF textColour, COLORREF backColour, unsigned flags,
                       int weight)
    : FaceName(face), PointSize(pointSize), TextColour(textColour), BackColour(backColour), Flags(flags), Weight(weight) {}

// 9 points at 96 DPI give -12. The callers here negate it, because Qt takes positive pixel sizes.
int CFontStyle::FontHeight(int pointSize, int dpi) { return -MulDiv(pointSize, dpi, 72); }

const QFont& CFontStyle::CreateFont() {
    if (!font_) {
        QFont font;
        if (!FaceName.IsNullOrEmpty())
            font.setFamily(ToQString(FaceName));
        font.setStyleHint(QFont::SansSerif);
        font.setPixelSize(-FontHeight(PointSize, 96));
        // A weight of 0 or less means 400, the normal weight.
        font.setWeight(static_cast<QFont::Weight>(Weight > 0 ? Weight : 400));
        font.setItalic((Flags & Italic) != 0);
        font.setUnderline((Flags & Underline) != 0);
        font.setStrikeOut((Flags & StrikeOut) != 0);
        font.setStyleStrategy((Flags & Antialiased) != 0 ? QFont::PreferAntialias : QFont::PreferDefault);
        font_ = font;
    }
    return *font_;
}

QFont CFontStyle::FontForDpi(int dpi) {
    QFont font = CreateFont();
    // Computed from the points again, so it is rounded only once: 10 points at 120 DPI give 17,
    // while scaling the 13 pixels of 96 DPI would give 16.
    font.setPixelSize(-FontHeight(PointSize, dpi));
    return font;
}

void CFontStyle::PaintText(QPainter& painter, const QRect& rect, const QString& text, int dpi) {
    const QColor back = (Flags & OwnBackground) != 0 ? ToQColor(BackColour)
                                                      : QApplication::palette().color(QPalette::Button);
    painter.fillRect(rect, back);
    painter.setPen(ToQColor(TextColour));
    painter.setFont(FontForDpi(dpi));
    int align = Qt::AlignLeft;
    if ((Flags & Centre) != 0)
        align = Qt::AlignHCenter;
    else if ((Flags & Right) != 0)
        align = Qt::AlignRight;
    // No mnemonic flag is passed, so an '&' is drawn as it stands.
    painter.drawText(rect, align | Qt::AlignTop | Qt::TextWordWrap, text);
}

} // namespace UILib
