/*
 * Groups rectangles greedily in one pass: each joins the first group whose grown box stays within
 * the pixel limit, or starts a new one. Groups are not merged afterwards, so the input order can
 * change the result.
 */
#include "remotedisplay/RectGroups.h"

#include <algorithm>

namespace RemoteDisplay {

namespace {

// Edges are inclusive, hence the added 1: left 0 to right 9 is 10 pixels. The first factor is
// widened so that the product is formed in 64 bits.
long long Area(LONG left, LONG top, LONG right, LONG bottom) {
    return static_cast<long long>(right - left + 1) * (bottom - top + 1);
}

long long Area(const CDisplayRect& r) { return Area(r.get_Left(), r.get_Top(), r.get_Right(), r.get_Bottom()); }

// A group being built; its edges always enclose its members, while area is the plain sum of
// theirs, so overlapping pixels count more than once.
struct Pending {
    LONG left, top, right, bottom;
    long long area; // pixels of the members
    std::vector<std::size_t> members;

    long long BoxAreaWith(const CDisplayRect& r) const {
        return Area(std::min(left, r.get_Left()), std::min(top, r.get_Top()), std::max(right, r.get_Right()),
                    std::max(bottom, r.get_Bottom()));
    }
    void Add(const CDisplayRect& r, std::size_t index) {
        left = std::min(left, r.get_Left());
        top = std::min(top, r.get_Top());
        right = std::max(right, r.get_Right());
        bottom = std::max(bottom, r.get_Bottom());
        area += Area(r);
        members.push_back(index);
    }
};

} // namespace

std::vector<CRectGroups::Group> CRectGroups::Make(const std::vector<Base::SmartPtr<CDisplayRect>>& rects) {
    std::vector<Pending> pending;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const CDisplayRect& r = *rects[i];
        auto fits = std::find_if(pending.begin(), pending.end(), [&](const Pending& group) {
            // Two 10 by 10 rectangles allow 2 * 200 + 4096 = 4496 pixels: side by side in one row
            // they may span 449 columns (4490), but not 450 (4500).
            return group.BoxAreaWith(r) <= 2 * (group.area + Area(r)) + kSlackPixels;
        });
        if (fits == pending.end())
            pending.push_back(Pending{r.get_Left(), r.get_Top(), r.get_Right(), r.get_Bottom(), Area(r), {i}});
        else
            fits->Add(r, i);
    }
    std::vector<Group> groups;
    groups.reserve(pending.size());
    for (auto& group : pending)
        groups.push_back(Group{new CDisplayRect(group.left, group.top, group.right, group.bottom),
                               std::move(group.members)});
    return groups;
}

} // namespace RemoteDisplay
