#pragma once
#include "base/String.h"

#include <QPointF>

class QPainter;

namespace UILib {

// Draws SVG documents given as text.
class CSvgPicture {
public:
    // Draws the document at its own size in its own units, moved by offset (SVG
    // units) and then scaled by (scaleX, scaleY) from the painter's origin; the
    // painter's clip is all that limits it. An empty or broken document draws
    // nothing; returns whether something was drawn.
    static bool Render(QPainter& painter, const Base::String& svg, double scaleX, double scaleY, QPointF offset = {});
};

} // namespace UILib
