#include "remotedisplay/RectGroups.h"

#include <gtest/gtest.h>

#include <string>

using namespace RemoteDisplay;

namespace {

using Rects = std::vector<Base::SmartPtr<CDisplayRect>>;

// "box:members" per group, e.g. "0,0,9,9:0,2 500,500,509,509:1".
std::string Describe(const std::vector<CRectGroups::Group>& groups) {
    std::string out;
    for (const auto& group : groups) {
        if (!out.empty()) out += ' ';
        const auto& b = *group.box;
        out += std::to_string(b.get_Left()) + "," + std::to_string(b.get_Top()) + "," + std::to_string(b.get_Right()) +
               "," + std::to_string(b.get_Bottom()) + ":";
        for (std::size_t i = 0; i < group.members.size(); ++i)
            out += (i ? "," : "") + std::to_string(group.members[i]);
    }
    return out;
}

} // namespace

TEST(RectGroups, CloseRectanglesShareACopyAndFarOnesDoNot) {
    struct Case {
        const char* what;
        Rects rects;
        const char* expected;
    } cases[] = {
        {"nothing damaged", {}, ""},
        {"one rectangle is its own box", {new CDisplayRect(3, 4, 20, 30)}, "3,4,20,30:0"},
        // The bands of a 200 x 140 window moved 5 pixels right and down.
        {"bands of a moved window",
         {new CDisplayRect(100, 100, 299, 104), new CDisplayRect(100, 105, 304, 239),
          new CDisplayRect(105, 240, 304, 244)},
         "100,100,304,244:0,1,2"},
        // Small areas far apart: one box would copy a quarter of a megapixel for 200 pixels.
        {"small areas far apart",
         {new CDisplayRect(0, 0, 9, 9), new CDisplayRect(500, 500, 509, 509), new CDisplayRect(12, 0, 21, 9)},
         "0,0,21,9:0,2 500,500,509,509:1"},
        // Letters typed on one line, a little apart: the slack takes them together.
        {"letters on a line",
         {new CDisplayRect(10, 50, 17, 63), new CDisplayRect(30, 50, 37, 63), new CDisplayRect(60, 50, 67, 63)},
         "10,50,67,63:0,1,2"},
    };
    for (const auto& c : cases) EXPECT_EQ(Describe(CRectGroups::Make(c.rects)), c.expected) << c.what;
}
