#pragma once
// The program's style: the platform's own, with the frames of scrolled views kept on
// whole device pixels at fractional display scales.
#include <QProxyStyle>

namespace UILib {

// At a fractional device pixel ratio a scrolled view (item views, text views) puts
// its viewport one logical pixel inside its frame, and the frame's line is drawn
// where it falls between device pixels: the viewport, rounded to device pixels,
// then covers the last line, or the line lands in a pixel that lies partly outside
// the view and is cut off. This style draws such a frame as the base style draws it
// at a ratio of 1, into exactly the whole device pixels the view covers, where the
// viewport never reaches. Everything else, and every frame at a whole ratio, is the
// base style's own.
class CDevicePixelFrameStyle : public QProxyStyle {
public:
    // Wraps the style named key (QStyleFactory), or the default style when empty.
    explicit CDevicePixelFrameStyle(const QString& key = QString());

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;

    // Makes this style the application's, around the style it has now.
    static void Install();
};

} // namespace UILib
