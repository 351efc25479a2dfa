#pragma once
#include "base/WinTypes.h"

#include <QImage>
#include <QPoint>

#include <map>

namespace RemoteDisplay {

// One picture of the peer's pointer and the point of it that marks the position.
struct CursorPicture {
    QImage image;
    QPoint hotSpot;
};

// The pictures the view draws the peer's pointer with, one per standard cursor number
// (CCursorIdentifier). UI thread.
class CCursorPictureCache {
public:
    // The X cursor theme's pictures, each one the theme lacks drawn from the bundled
    // pictures.
    static CCursorPictureCache FromTheme();
    // The bundled pictures only: the same on every machine.
    static CCursorPictureCache Bundled();

    // Null for a number without a picture.
    const CursorPicture* Find(DWORD cursorId) const;
    void Set(DWORD cursorId, CursorPicture picture);

    // The sixteen standard cursor numbers.
    static const DWORD StandardIds[16];
    // The bundled picture of a cursor number: an I-beam, a cross, or the arrow.
    static CursorPicture BundledPicture(DWORD cursorId);

private:
    std::map<DWORD, CursorPicture> pictures_;
};

} // namespace RemoteDisplay
