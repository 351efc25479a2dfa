#pragma once
#include <QImage>
#include <QPoint>

namespace RemoteDisplay {

// Cursor pictures of the user's X cursor theme, read from the theme's files (no X
// connection is needed): $XCURSOR_THEME or the default theme, at $XCURSOR_SIZE or 24
// pixels.
class CXcursorTheme {
public:
    // The picture of the named cursor ("left_ptr", "xterm", ...) with its hot spot;
    // false when the theme has none.
    static bool Load(const char* name, QImage& image, QPoint& hotSpot);
};

} // namespace RemoteDisplay
