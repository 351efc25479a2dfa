#pragma once
class QWidget;

namespace UILib {

// Keeps a window of fixed layout (controls at fixed places, a fixed size) on the screen
// it opens on: one larger than the screen's available area, at the display scale in
// force, gets its controls moved into a scroll area of their full size and takes the
// size that fits. Windows that fit, and windows laid out by Qt, are left alone.
class CScreenFit {
public:
    // True when the window now scrolls. Call before the window is first shown. A
    // window that overflows one way only gets room for the scroll bar the other way,
    // where the screen has it, so that it scrolls one way only.
    static bool Fit(QWidget* window);

    // For a window whose controls between the heights top and bottom (such as folder
    // trees) can be shorter: when the window is taller than the room on its screen,
    // the controls spanning that band lose up to (bottom - top - minimum) of their
    // height, those wholly below it move up as much, and the window shrinks with
    // them, so that its buttons stay in sight. True when it shrank. Call before Fit.
    static bool GiveWay(QWidget* window, int top, int bottom, int minimum);
};

} // namespace UILib
