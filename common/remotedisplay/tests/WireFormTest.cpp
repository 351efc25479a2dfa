// Every record's byte form against the Python oracle, and the oracle's bytes read
// back as the same records.
#include "remotedisplay/BitmapImage.h"
#include "remotedisplay/ClipboardChange.h"
#include "remotedisplay/CursorChange.h"
#include "remotedisplay/DisplayState.h"
#include "remotedisplay/DisplayStateChanges.h"
#include "remotedisplay/HardwareDetails.h"
#include "remotedisplay/KeyboardInputEvent.h"
#include "remotedisplay/MouseInputEvent.h"
#include "remotedisplay/MoveRectChange.h"
#include "remotedisplay/SolidRectChange.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace RemoteDisplay;
using namespace RemoteDisplayTest;
using Base::SmartPtr;

namespace {

// Wraps one change in the list that a monitor's entry takes, so each case below can be written on
// one line.
SmartPtr<CMonitorStateChanges> Entry(DWORD id, SmartPtr<CMonitorStateChange> change) {
    SmartPtr<MonitorStateChangeList> list = new MonitorStateChangeList();
    list->Add(change);
    return new CMonitorStateChanges(id, list);
}

// The bytes of a change set, and a check that they read back to the same bytes.
Bytes RoundTrip(const SmartPtr<CDisplayStateChanges>& changes) {
    // Reading back alone would miss a mistake that writer and reader share. The callers therefore
    // also compare the returned bytes with the oracle's.
    Bytes bytes = Written([&](Base::Stream* s) { EXPECT_EQ(changes->Serialize(s), 1); });
    auto reader = Reader(bytes);
    SmartPtr<CDisplayStateChanges> back = CDisplayStateChanges::Deserialize(reader.get());
    EXPECT_TRUE(back) << "did not read back";
    // EXPECT_TRUE does not stop the function, so a null result has to be kept from the calls
    // below.
    if (back) {
        // Nothing may be left over: a reader that stops early would misread whatever follows in
        // the same stream.
        EXPECT_EQ(reader->get_BytesLeft(), 0);
        EXPECT_EQ(Written([&](Base::Stream* s) { back->Serialize(s); }), bytes);
    }
    return bytes;
}

Bytes ImageBytes(const SmartPtr<CBitmapImage>& image) {
    return Written([&](Base::Stream* s) { EXPECT_EQ(image->Serialize(s), 1); });
}

} // namespace

// When the oracle gives no cases, the other tests fail one by one with missing names; this one
// names the cause.
TEST(WireForm, OracleRuns) {
    ASSERT_GT(OracleCases().size(), 20u) << "python3 oracle did not run";
}

TEST(WireForm, ChangeSets) {
    SmartPtr<CDisplayStateChanges> empty = new CDisplayStateChanges();
    EXPECT_EQ(RoundTrip(empty), Oracle("empty_change_set"));

    SmartPtr<CDisplayStateChanges> cursor = new CDisplayStateChanges();
    // The getter hands out the set's own list, so adding to it changes what Serialize writes.
    cursor->get_DisplayChanges()->Add(new CCursorChange(new CCursorState(-5, 1080, 32513)));
    EXPECT_EQ(RoundTrip(cursor), Oracle("cursor_change_set"));

    SmartPtr<CDisplayStateChanges> clipboard = new CDisplayStateChanges();
    // The text mixes ASCII, Latin-1 letters and the euro sign, which lies outside Latin-1, so a
    // narrower encoding would change the bytes.
    clipboard->get_DisplayChanges()->Add(new CClipboardChange(new CClipboardState(u"Grüße €")));
    EXPECT_EQ(RoundTrip(clipboard), Oracle("clipboard_change_set"));

    SmartPtr<CDisplayStateChanges> nullText = new CDisplayStateChanges();
    nullText->get_DisplayChanges()->Add(new CClipboardChange(new CClipboardState(Base::String::Null())));
    EXPECT_EQ(RoundTrip(nullText), Oracle("clipboard_null_change_set"));

    SmartPtr<CDisplayStateChanges> move = new CDisplayStateChanges();
    move->get_MonitorChanges()->Add(Entry(7, new CMoveRectChange(POINT{2, 0}, new CDisplayRect(0, 1, 3, 2))));
    EXPECT_EQ(RoundTrip(move), Oracle("move_change_set"));

    SmartPtr<CDisplayStateChanges> solid = new CDisplayStateChanges();
    // The four bytes of the colour differ (00, FF, 80, 40), so a swapped byte order cannot go
    // unnoticed.
    solid->get_MonitorChanges()->Add(Entry(7, new CSolidRectChange(new CDisplayRect(1, 1, 2, 2), 0x00FF8040)));
    EXPECT_EQ(RoundTrip(solid), Oracle("solid_change_set"));
}

// The round trips compare bytes only. Here the oracle's bytes are read without writing first, and
// the fields themselves are checked.
TEST(WireForm, ReadBackRecordsCarryTheirValues) {
    auto reader = Reader(Oracle("cursor_change_set"));
    auto changes = CDisplayStateChanges::Deserialize(reader.get());
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes->get_DisplayChanges()->get_Count(), 1);
    // The list holds the base type; the cast gives null if the reader built another kind of
    // change.
    auto* cursor = dynamic_cast<CCursorChange*>(changes->get_DisplayChanges()->get_Item(0).get());
    ASSERT_NE(cursor, nullptr);
    SmartPtr<CCursorState> expected = new CCursorState(-5, 1080, 32513);
    EXPECT_TRUE(cursor->get_CursorState()->Equals(expected));

    reader = Reader(Oracle("clipboard_null_change_set"));
    changes = CDisplayStateChanges::Deserialize(reader.get());
    ASSERT_TRUE(changes);
    auto* clip = dynamic_cast<CClipboardChange*>(changes->get_DisplayChanges()->get_Item(0).get());
    ASSERT_NE(clip, nullptr);
    // Null must come back as null, not as an empty text.
    EXPECT_TRUE(clip->get_ClipboardState()->get_Text().IsNull());
}

// Depths 4 and 2 travel packed, without row padding; depth 8 and up with their padding.
TEST(WireForm, Images) {
    // At depths 4 and 2 no row here fills whole bytes: five pixels of 4 bits take 20 bits, six of
    // 2 bits take 12. Errors in packing the end of a row therefore show.
    struct Case {
        const char* name;
        unsigned width, height, depth;
        std::vector<std::vector<unsigned>> rows;
    } cases[] = {
        {"image_depth4_3x1", 3, 1, 4, {{1, 2, 3}}},
        {"image_depth4_5x2", 5, 2, 4, {{15, 0, 7, 8, 9}, {1, 14, 2, 13, 3}}},
        {"image_depth2_5x1", 5, 1, 2, {{1, 2, 3, 0, 1}}},
        {"image_depth2_6x2", 6, 2, 2, {{3, 2, 1, 0, 3, 3}, {0, 1, 2, 3, 2, 1}}},
        {"image_depth8_3x2", 3, 2, 8, {{1, 2, 3}, {4, 5, 6}}},
        {"image_depth16_3x1", 3, 1, 16, {{0xF800, 0x07E0, 0x001F}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // MakeImage asks by (x, y) but the table is indexed row first. Nothing checks the bounds,
        // so `rows` must hold `height` rows of `width` values.
        auto image = MakeImage(c.width, c.height, c.depth, [&](unsigned x, unsigned y) { return c.rows[y][x]; });
        EXPECT_EQ(ImageBytes(image), Oracle(c.name));
        auto reader = Reader(Oracle(c.name));
        // Starts without size or depth; Deserialize has to take both from the stream.
        SmartPtr<CBitmapImage> back = new CBitmapImage();
        ASSERT_EQ(back->Deserialize(reader.get()), 1);
        EXPECT_EQ(reader->get_BytesLeft(), 0);
        // Compares whole buffers, row padding included. MakeImage fills padding with 0, so the
        // image read back must have zeros there too.
        EXPECT_EQ(Pixels(back), Pixels(image));
    }
}

// Coordinates wrap to signed 16 bits: 40000 - 65536 = -25536. The other three values fit and
// return unchanged, even though the bottom lies above the top, so nothing reorders the edges.
TEST(WireForm, DisplayRectKeepsSixteenBits) {
    SmartPtr<CDisplayRect> rect = new CDisplayRect(40000, -1, 32767, -32768);
    Bytes bytes = Written([&](Base::Stream* s) { rect->Serialize(s); });
    EXPECT_EQ(bytes, Oracle("display_rect_40000"));
    auto back = CDisplayRect::Deserialize(Reader(bytes).get());
    EXPECT_EQ(back->get_Left(), -25536);
    EXPECT_EQ(back->get_Top(), -1);
    EXPECT_EQ(back->get_Bottom(), -32768);
}

TEST(WireForm, DisplayStates) {
    SmartPtr<CDisplayState> none = new CDisplayState(new MonitorStateList(), new CCursorState(100, 200, 32512));
    Bytes bytes = Written([&](Base::Stream* s) { EXPECT_EQ(none->Serialize(s), 1); });
    EXPECT_EQ(bytes, Oracle("display_state_no_monitors"));
    auto back = CDisplayState::Deserialize(Reader(bytes).get());
    ASSERT_TRUE(back);
    // No monitors reads back as an empty list, not as a null one.
    EXPECT_EQ(back->get_MonitorStates()->get_Count(), 0);
    EXPECT_TRUE(back->get_CursorState()->Equals(none->get_CursorState()));

    SmartPtr<MonitorStateList> monitors = new MonitorStateList();
    // Pixels are distinct so that swapped rows or columns show, and 0xFFFF uses all 16 bits. The 2
    // x 2 image belongs to a monitor of 1920 x 1080: the record does not tie the two sizes
    // together.
    unsigned pixels[2][2] = {{1, 2}, {3, 0xFFFF}};
    monitors->Add(new CMonitorState(3, MONITOR_ROTATION::Identity, RECT{-1920, 0, 0, 1080},
                                    MakeImage(2, 2, 16, [&](unsigned x, unsigned y) { return pixels[y][x]; })));
    SmartPtr<CDisplayState> one = new CDisplayState(monitors, new CCursorState(-10, 5, 32649));
    bytes = Written([&](Base::Stream* s) { EXPECT_EQ(one->Serialize(s), 1); });
    EXPECT_EQ(bytes, Oracle("display_state_one_monitor"));
    back = CDisplayState::Deserialize(Reader(bytes).get());
    ASSERT_TRUE(back);
    ASSERT_EQ(back->get_MonitorStates()->get_Count(), 1);
    auto monitor = back->get_MonitorStates()->get_Item(0);
    EXPECT_EQ(monitor->get_Id(), 3u);
    EXPECT_EQ(monitor->get_Rect().left, -1920);
    EXPECT_EQ(Pixels(monitor->get_Image()), Pixels(one->GetFirstMonitorImage()));
}

TEST(WireForm, InputEvents) {
    // The wheel case covers the ranges: -120 travels as the DWORD 4294967176, -3 checks the sign,
    // and 70000 would come back as 4464 if it were cut to 16 bits.
    struct Case {
        const char* name;
        SmartPtr<CInputEvent> event;
    } cases[] = {
        {"mouse_left_down", new CMouseInputEvent(MouseEventType::LeftDown, 320, 0, 0)},
        {"mouse_left_up", new CMouseInputEvent(MouseEventType::LeftUp, 320, 0, 0)},
        {"mouse_wheel_towards_user",
         new CMouseInputEvent(MouseEventType::Wheel, -3, 70000, static_cast<DWORD>(static_cast<std::int32_t>(-120)))},
        {"key_a_down", new CKeyboardInputEvent(KeyboardEventType::KeyDown, 0x41)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = Written([&](Base::Stream* s) { EXPECT_EQ(c.event->Write(s), 1); });
        EXPECT_EQ(bytes, Oracle(c.name));
        auto reader = Reader(bytes);
        // Read has to choose the event class from the bytes alone, since the caller names none.
        SmartPtr<CInputEvent> back = CInputEvent::Read(reader.get());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->GetType(), c.event->GetType());
        // The base type shows little beyond GetType, so writing the event again is what proves
        // that its other values survived.
        EXPECT_EQ(Written([&](Base::Stream* s) { back->Write(s); }), bytes);
    }
    // A mouse event is 20 bytes in all, a keyboard event 10.
    EXPECT_EQ(Oracle("mouse_left_down").size(), 20u);
    EXPECT_EQ(Oracle("key_a_down").size(), 10u);
}

TEST(WireForm, UnknownInputEventTypeGivesNoEvent) {
    // Ten bytes, as long as a keyboard event, so the input is not too short; it is the leading 3
    // that Read must turn down with null.
    Bytes bytes = {3, 0, 0, 0, 1, 0, 0, 0, 0x41, 0};
    EXPECT_FALSE(CInputEvent::Read(Reader(bytes).get()));
}

// One monitor as a capture without adapter names reports it, one with names; a null
// name is written as an empty string, never as a null one.
TEST(WireForm, HardwareDetails) {
    SmartPtr<CHardwareDetails> details = new CHardwareDetails();
    details->get_Monitors()->Add(new CMonitorDetails(1, Base::String::Null(), 1, Base::String::Null()));
    details->get_Monitors()->Add(new CMonitorDetails(1, u"Radeon Ωmega", 2, u"DELL U2415"));
    // Only the written form is compared here; the details are not read back.
    EXPECT_EQ(Written([&](Base::Stream* s) { EXPECT_EQ(details->Serialize(s), 1); }), Oracle("hardware_details"));
}
