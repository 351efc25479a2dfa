#include "view/XcursorTheme.h"

#include <X11/Xcursor/Xcursor.h>

#include <cstdlib>

namespace RemoteDisplay {

namespace {

constexpr int DefaultSize = 24;

int CursorSize() {
    const char* text = std::getenv("XCURSOR_SIZE");
    const int size = text != nullptr ? std::atoi(text) : 0;
    return size > 0 && size <= 256 ? size : DefaultSize;
}

} // namespace

bool CXcursorTheme::Load(const char* name, QImage& image, QPoint& hotSpot) {
    // A null theme makes the library look in the default theme.
    XcursorImage* cursor = XcursorLibraryLoadImage(name, std::getenv("XCURSOR_THEME"), CursorSize());
    if (cursor == nullptr)
        return false;
    const bool sane = cursor->width > 0 && cursor->height > 0 && cursor->width <= 256 && cursor->height <= 256;
    if (sane) {
        // Xcursor pixels are premultiplied ARGB words, as Qt's premultiplied format.
        image = QImage(reinterpret_cast<const uchar*>(cursor->pixels), static_cast<int>(cursor->width),
                       static_cast<int>(cursor->height), QImage::Format_ARGB32_Premultiplied)
                    .copy();
        hotSpot = QPoint(static_cast<int>(cursor->xhot), static_cast<int>(cursor->yhot));
    }
    XcursorImageDestroy(cursor);
    return sane;
}

} // namespace RemoteDisplay
