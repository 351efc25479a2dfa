#pragma once
#include <Qt>

#include <vector>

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

    // Scrolls the scroll area that holds `control` (one that Fit made) back to its
    // top-left corner, so that a part just shown, such as a wizard's new page, is seen
    // from its start and not at the place where the part before it was scrolled to.
    // Nothing when the control lies in no scroll area.
    static void ShowFromTop(QWidget* control);

    // A stretch of a window, along one direction, whose controls (such as folder
    // trees) can be shorter there: [from, to) in the window's coordinates.
    struct Band {
        int from, to;
    };
    // For a window too long one way for the room on its screen: each band gives way
    // (an even share of the excess, no band shorter than `minimum`): controls spanning
    // a band get shorter, those after it, or in its far half, move back as much, and
    // the window shrinks with them, so that its buttons stay in sight. True when it
    // shrank. Call before Fit.
    static bool GiveWay(QWidget* window, Qt::Orientation orientation, const std::vector<Band>& bands, int minimum);
};

} // namespace UILib
