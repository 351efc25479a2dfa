#pragma once
// One font and how text in it is painted.
#include "base/Object.h"
#include "base/String.h"
#include "uilib/ColorRef.h"

#include <QFont>
#include <QRect>
#include <QString>

#include <optional>

class QPainter;

namespace UILib {

class CFontStyle : public virtual Base::Object {
public:
    enum Flags : unsigned {
        Italic = 0x02,
        Underline = 0x04,
        StrikeOut = 0x08,
        Antialiased = 0x10,
        OwnBackground = 0x20, // fill behind the text with the style's background, else the button face
        Centre = 0x40,
        Right = 0x100, // Centre wins when both are set
    };

    // A null face leaves the choice of face to the system.
    CFontStyle(const char16_t* face, int pointSize, COLORREF textColour, COLORREF backColour, unsigned flags, int weight);

    // The font at 96 DPI, for widgets (Qt scales it to the screen): made once and kept.
    const QFont& CreateFont();
    // The same font sized in device pixels for a window of the given DPI.
    QFont FontForDpi(int dpi);
    // The signed character height of a point size at a DPI, as fonts are requested:
    // -MulDiv(pointSize, dpi, 72).
    static int FontHeight(int pointSize, int dpi);

    // Paints plain text (never markup, no mnemonics) into rect, both in device pixels
    // of a window at dpi: the background first (the style's own with OwnBackground,
    // else the button face), then the text in the style's colour, wrapped at words,
    // aligned by the flags.
    void PaintText(QPainter& painter, const QRect& rect, const QString& text, int dpi);

    Base::String FaceName;
    int PointSize;
    COLORREF TextColour;
    COLORREF BackColour;
    unsigned Flags;
    int Weight;

private:
    std::optional<QFont> font_;
};

} // namespace UILib
