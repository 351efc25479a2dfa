#pragma once
#include "base/SmartPtr.h"
#include "remotedisplay/DisplayRect.h"

#include <cstddef>
#include <vector>

namespace RemoteDisplay {

// Puts changed rectangles of a screen into groups that are each copied with one request
// for the box around them. Each copy costs a round trip to the X server, so close
// rectangles (the bands of a window moved a few pixels, the letters of a line of text)
// go together, as long as the box holds at most about twice their pixels: few requests,
// without copying much that did not change.
class CRectGroups {
public:
    struct Group {
        Base::SmartPtr<CDisplayRect> box;  // inclusive, around every member
        std::vector<std::size_t> members;  // indexes into the rectangles given
    };

    // Every rectangle lands in exactly one group, in the order given within it.
    static std::vector<Group> Make(const std::vector<Base::SmartPtr<CDisplayRect>>& rects);

    // A box may hold this many pixels beyond twice its members' before it is split up.
    static constexpr long long kSlackPixels = 64 * 64;
};

} // namespace RemoteDisplay
