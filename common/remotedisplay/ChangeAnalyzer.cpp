/*
 * Splits an XOR image into fixed tiles and lists those that IsRectZero does not report as blank,
 * so unchanged areas drop out.
 */
#include "remotedisplay/ChangeAnalyzer.h"

#include "base/Exception.h"

#include <algorithm>

namespace RemoteDisplay {

Base::SmartPtr<Base::List<Base::SmartPtr<CDisplayRect>>> CChangeAnalyzer::GetChangedRects(
    const Base::SmartPtr<CBitmapImage>& xorImage) {
    if (!xorImage) Base::Throw<Base::ArgumentNullException>(u"Argument xorImage is NULL");
    Base::SmartPtr<Base::List<Base::SmartPtr<CDisplayRect>>> rects(new Base::List<Base::SmartPtr<CDisplayRect>>());
    const LONG width = static_cast<LONG>(xorImage->get_Width());
    const LONG height = static_cast<LONG>(xorImage->get_Height());
    for (LONG x = 0; x < width; x += kTileSize) {
        for (LONG y = 0; y < height; y += kTileSize) {
            // Corners are inclusive, hence the - 1: a width of 40 gives tiles 0..15, 16..31 and
            // 32..39. Without the cut, IsRectZero would answer 0 for a tile reaching outside and
            // it would be listed as changed.
            Base::SmartPtr<CDisplayRect> tile(
                new CDisplayRect(x, y, std::min(x + kTileSize - 1, width - 1), std::min(y + kTileSize - 1, height - 1)));
            if (!xorImage->IsRectZero(tile)) rects->Add(tile);
        }
    }
    return rects;
}

} // namespace RemoteDisplay
