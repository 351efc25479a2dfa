/*
 * Translates X cursor names to numeric cursor ids and back. Reset has to run before names are
 * looked up, and whatever is not recognised falls back to the arrow, 32512, or to its name.
 */
#include "remotedisplay/CursorIdentifier.h"

#include <gtest/gtest.h>

using namespace RemoteDisplay;

TEST(CursorIdentifier, XCursorNamesMapToStandardNumbers) {
    Base::SmartPtr<CCursorIdentifier> identifier = new CCursorIdentifier();
    // Before Reset every cursor is the arrow.
    EXPECT_EQ(identifier->GetCursorId(u"xterm"), 32512u);
    // Until Reset has run, even "xterm" yields 32512 and not 32513.
    EXPECT_EQ(identifier->Reset(), 1);
    // Several names may share a number, as "xterm" and "text" do. The match is exact and
    // case-sensitive, so "XTERM" gets the arrow.
    struct Case {
        const char16_t* name;
        DWORD number;
    } cases[] = {
        {u"left_ptr", 32512},       {u"default", 32512},          {u"xterm", 32513},
        {u"text", 32513},           {u"watch", 32514},            {u"crosshair", 32515},
        {u"sb_up_arrow", 32516},    {u"sizing", 32640},           {u"icon", 32641},
        {u"bottom_right_corner", 32642}, {u"nesw-resize", 32643}, {u"sb_h_double_arrow", 32644},
        {u"ns-resize", 32645},      {u"fleur", 32646},            {u"crossed_circle", 32648},
        {u"not-allowed", 32648},    {u"hand2", 32649},            {u"pointer", 32649},
        {u"left_ptr_watch", 32650}, {u"question_arrow", 32651},   {u"help", 32651},
        // An application's own cursor, and names that only look alike.
        {u"my-app-cursor", 32512},  {u"XTERM", 32512},            {u"", 32512},
    };
    for (const Case& c : cases)
        EXPECT_EQ(identifier->GetCursorId(c.name), c.number) << Base::String(c.name).ToUtf8();
    EXPECT_EQ(identifier->GetCursorId(Base::String::Null()), 32512u);

    // The viewer's way back: each number has a name that maps to it again.
    for (DWORD number : {32512u, 32513u, 32514u, 32515u, 32516u, 32640u, 32641u, 32642u, 32643u, 32644u, 32645u,
                         32646u, 32648u, 32649u, 32650u, 32651u})
        EXPECT_EQ(identifier->GetCursorId(CCursorIdentifier::GetCursorName(number)), number);
    // GetCursorName is static and needs no Reset. Of the names sharing 32513 it returns "xterm",
    // and for an unknown number such as 1 it returns "left_ptr".
    EXPECT_EQ(CCursorIdentifier::GetCursorName(32513), Base::String(u"xterm"));
    EXPECT_EQ(CCursorIdentifier::GetCursorName(1), Base::String(u"left_ptr"));
}
