/*
 * Builds the map from cursor number to picture that pointer drawing looks up. Both factory methods
 * walk StandardIds, so either way each listed number ends up with an entry. Bundled draws the
 * pictures with QPainter, while FromTheme asks the X cursor theme first and falls back to the
 * drawn ones number by number.
 */
#include "view/CursorPictureCache.h"

#include "remotedisplay/CursorIdentifier.h"
#include "view/XcursorTheme.h"

#include <QPainter>
#include <QPolygon>

namespace RemoteDisplay {

namespace {

constexpr DWORD TextBeam = 32513;
constexpr DWORD Cross = 32515;

// The polygon reaches x = 11 and y = 18, exactly the last column and row of the 12 by 19 image, so
// moving a point outwards needs a larger image. The hot spot is the tip.
CursorPicture DrawArrow() {
    QImage image(12, 19, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QPolygon arrow({QPoint(0, 0), QPoint(0, 15), QPoint(4, 11), QPoint(7, 18), QPoint(9, 17), QPoint(6, 10),
                          QPoint(11, 10)});
    painter.setPen(Qt::white);
    painter.setBrush(Qt::black);
    painter.drawPolygon(arrow);
    return {image, QPoint(0, 0)};
}

// Draws the lines twice, first white and 3 wide, then black and 1 wide, which leaves a white rim
// visible on dark desktops. The order matters, as white drawn last would cover the black. Lines
// must stay a pixel inside the image to leave room for the rim.
CursorPicture DrawLines(int width, int height, const QList<QLine>& lines, QPoint hotSpot) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::white, 3));
    painter.drawLines(lines);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawLines(lines);
    return {image, hotSpot};
}

} // namespace

const DWORD CCursorPictureCache::StandardIds[16] = {32512, 32513, 32514, 32515, 32516, 32640, 32641, 32642,
                                                    32643, 32644, 32645, 32646, 32648, 32649, 32650, 32651};

CursorPicture CCursorPictureCache::BundledPicture(DWORD cursorId) {
    if (cursorId == TextBeam)
        return DrawLines(9, 17, {QLine(4, 1, 4, 15), QLine(2, 1, 6, 1), QLine(2, 15, 6, 15)}, QPoint(4, 8));
    if (cursorId == Cross)
        return DrawLines(17, 17, {QLine(8, 1, 8, 15), QLine(1, 8, 15, 8)}, QPoint(8, 8));
    return DrawArrow();
}

CCursorPictureCache CCursorPictureCache::Bundled() {
    CCursorPictureCache cache;
    for (DWORD id : StandardIds)
        cache.Set(id, BundledPicture(id));
    return cache;
}

CCursorPictureCache CCursorPictureCache::FromTheme() {
    CCursorPictureCache cache;
    for (DWORD id : StandardIds) {
        CursorPicture picture;
        const std::string name = CCursorIdentifier::GetCursorName(id).ToUtf8();
        // A failed load replaces the whole picture, image and hot spot together, so nothing half
        // filled is stored.
        if (!CXcursorTheme::Load(name.c_str(), picture.image, picture.hotSpot))
            picture = BundledPicture(id);
        cache.Set(id, picture);
    }
    return cache;
}

// The pointer leads into the map: adding other numbers leaves it valid, and Set for the same
// number changes the picture behind it.
const CursorPicture* CCursorPictureCache::Find(DWORD cursorId) const {
    auto it = pictures_.find(cursorId);
    return it == pictures_.end() ? nullptr : &it->second;
}

void CCursorPictureCache::Set(DWORD cursorId, CursorPicture picture) { pictures_[cursorId] = std::move(picture); }

} // namespace RemoteDisplay
