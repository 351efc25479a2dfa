#pragma once
class QWidget;

namespace UILib {

// Keeps a window of fixed layout (controls at fixed places, a fixed size) on the screen
// it opens on: one larger than the screen's available area, at the display scale in
// force, gets its controls moved into a scroll area of their full size and takes the
// size that fits. Windows that fit, and windows laid out by Qt, are left alone.
class CScreenFit {
public:
    // True when the window now scrolls. Call before the window is first shown.
    static bool Fit(QWidget* window);
};

} // namespace UILib
