/*
 * Translates between X cursor names and standard cursor numbers from one static table. Reset
 * flattens the table into the map that GetCursorId searches, while GetCursorName scans the table
 * directly and works without Reset. Several names share a number, so a round trip settles on the
 * row's first name: "ibeam" gives 32513, which gives "xterm".
 */
#include "remotedisplay/CursorIdentifier.h"

namespace RemoteDisplay {

namespace {

// One row of the table. Slots without an initializer are null, which is why Reset skips null
// names.
struct StandardCursor {
    DWORD number;
    // The cursor font's name first; then the names themes and toolkits use for it.
    const char16_t* names[10];
};

// The arrow must stay in the first row, because GetCursorName falls back to that row for a number
// it does not find. A new name has to be unique across rows, or the later row would take it over
// in the map.
const StandardCursor kCursors[] = {
    {32512, {u"left_ptr", u"default", u"arrow", u"top_left_arrow"}},
    {32513, {u"xterm", u"text", u"ibeam"}},
    {32514, {u"watch", u"wait"}},
    {32515, {u"crosshair", u"cross", u"tcross"}},
    {32516, {u"sb_up_arrow", u"up-arrow", u"center_ptr"}},
    {32640, {u"sizing"}},
    {32641, {u"icon"}},
    {32642, {u"bottom_right_corner", u"top_left_corner", u"nwse-resize", u"size_fdiag", u"se-resize", u"nw-resize"}},
    {32643, {u"bottom_left_corner", u"top_right_corner", u"nesw-resize", u"size_bdiag", u"sw-resize", u"ne-resize"}},
    {32644, {u"sb_h_double_arrow", u"ew-resize", u"col-resize", u"size_hor", u"left_side", u"right_side",
             u"e-resize", u"w-resize", u"split_h"}},
    {32645, {u"sb_v_double_arrow", u"ns-resize", u"row-resize", u"size_ver", u"top_side", u"bottom_side",
             u"n-resize", u"s-resize", u"split_v"}},
    {32646, {u"fleur", u"move", u"all-scroll", u"size_all"}},
    {32648, {u"crossed_circle", u"not-allowed", u"no-drop", u"forbidden", u"circle"}},
    {32649, {u"hand2", u"pointer", u"hand1", u"pointing_hand"}},
    {32650, {u"left_ptr_watch", u"progress", u"half-busy"}},
    {32651, {u"question_arrow", u"help", u"whats_this", u"left_ptr_help"}},
};

} // namespace

CCursorIdentifier::CCursorIdentifier() : map_(new Base::Dictionary<Base::String, DWORD>()) {}

int CCursorIdentifier::Reset() {
    map_->Clear();
    for (const StandardCursor& cursor : kCursors)
        for (const char16_t* name : cursor.names)
            if (name != nullptr)
                map_->set_Item(name, cursor.number);
    return 1;
}

DWORD CCursorIdentifier::GetCursorId(const Base::String& cursorName) const {
    DWORD number = kArrow;
    if (cursorName.IsNull() || !map_->TryGetValue(cursorName, number))
        return kArrow;
    return number;
}

Base::String CCursorIdentifier::GetCursorName(DWORD cursorId) {
    for (const StandardCursor& cursor : kCursors)
        if (cursor.number == cursorId)
            return cursor.names[0];
    return kCursors[0].names[0];
}

} // namespace RemoteDisplay
