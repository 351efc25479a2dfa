#pragma once
#include "base/List.h"
#include "base/SmartPtr.h"
#include "remotedisplay/BitmapImage.h"
#include "remotedisplay/DisplayRect.h"

namespace RemoteDisplay {

// Finds the changed parts of an XOR frame in 16 x 16 tiles.
class CChangeAnalyzer {
public:
    static constexpr LONG kTileSize = 16;
    // One rectangle per tile holding a non-zero byte, column by column from the left
    // and each column from the top; edge tiles are cut at the image's border. Tiles are
    // never merged. A null image throws ArgumentNullException "Argument xorImage is NULL".
    static Base::SmartPtr<Base::List<Base::SmartPtr<CDisplayRect>>> GetChangedRects(
        const Base::SmartPtr<CBitmapImage>& xorImage);
};

} // namespace RemoteDisplay
