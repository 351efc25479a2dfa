/*
 * Applies change sets to a display state and checks the resulting pixels, cursor and clipboard
 * text. Most tests start from TwoMonitors, wrap records for one monitor with OnMonitor, call Apply
 * and compare MonitorPixels with an image worked out separately. Apply runs records in order and
 * returns 0 at the first that does not fit, keeping the earlier ones. Other tests feed
 * hand-written bytes to the Deserialize functions, and the last ones cover the desktop rectangle,
 * cloning, writing and null arguments.
 */
#include "remotedisplay/BitmapImageUtil.h"
#include "remotedisplay/BitmapRectChange.h"
#include "remotedisplay/ClipboardChange.h"
#include "remotedisplay/CursorChange.h"
#include "remotedisplay/DiffRectChange.h"
#include "remotedisplay/DisplayState.h"
#include "remotedisplay/DisplayStateChanges.h"
#include "remotedisplay/MoveRectChange.h"
#include "remotedisplay/SolidRectChange.h"

#include "ExpectThrow.h"
#include "TestSupport.h"

#include "base/Primitive.h"

#include <gtest/gtest.h>

#include <climits>

using namespace RemoteDisplay;
using namespace RemoteDisplayTest;
using Base::SmartPtr;

namespace {

// Edges are inclusive here, unlike the RECT bounds of a monitor, where right and bottom lie one
// past the end: an 8 x 6 monitor has RECT{0, 0, 8, 6} but its last pixel is (7, 5).
SmartPtr<CDisplayRect> Rect(LONG l, LONG t, LONG r, LONG b) { return new CDisplayRect(l, t, r, b); }

// Row in the upper half, column plus one in the lower, so pixels of a 32-bit image are all
// different and none is zero: (3, 2) gives 0x20004. A 16-bit image keeps only the lower half, so
// its rows look alike.
unsigned Pattern(unsigned x, unsigned y) { return 0x10000u * y + x + 1; }

// One 8 x 6 monitor of depth 32 (id 1) with a pixel pattern, and one 4 x 4 of depth 16 (id 2).
SmartPtr<CDisplayState> TwoMonitors() {
    // The second monitor stands to the right of the first and starts at y = -2, which gives the
    // desktop a negative top edge.
    SmartPtr<MonitorStateList> monitors = new MonitorStateList();
    monitors->Add(new CMonitorState(1, MONITOR_ROTATION::Identity, RECT{0, 0, 8, 6}, MakeImage(8, 6, 32, Pattern)));
    monitors->Add(new CMonitorState(2, MONITOR_ROTATION::Rotate90, RECT{8, -2, 12, 2}, MakeImage(4, 4, 16, Pattern)));
    return new CDisplayState(monitors, new CCursorState(1, 2, 32512));
}

// Puts the records, in the order given, into a single entry for one monitor. The id is not checked
// against a state, so it can also name a monitor that does not exist.
SmartPtr<CDisplayStateChanges> OnMonitor(DWORD id, std::initializer_list<SmartPtr<CMonitorStateChange>> records) {
    SmartPtr<MonitorStateChangeList> list = new MonitorStateChangeList();
    for (const auto& r : records) list->Add(r);
    SmartPtr<CDisplayStateChanges> changes = new CDisplayStateChanges();
    changes->get_MonitorChanges()->Add(new CMonitorStateChanges(id, list));
    return changes;
}

// The id must belong to a monitor in the state, because the result of the lookup is used without a
// check.
Bytes MonitorPixels(const SmartPtr<CDisplayState>& state, DWORD id) { return Pixels(state->GetMonitorState(id)->get_Image()); }

} // namespace

TEST(DisplayState, EmptyChangeSet) {
    // Eight zero bytes are two counts of zero: no display records, then no monitor entries.
    SmartPtr<CDisplayStateChanges> changes = CDisplayStateChanges::Deserialize(Reader(Bytes(8, 0)).get());
    ASSERT_TRUE(changes);
    EXPECT_TRUE(changes->IsEmpty());
    SmartPtr<CDisplayState> state = TwoMonitors();
    Bytes before = MonitorPixels(state, 1);
    EXPECT_EQ(changes->Apply(state), 1);
    EXPECT_EQ(MonitorPixels(state, 1), before);

    // An entry without records keeps a change set empty; one record does not.
    SmartPtr<CDisplayStateChanges> entryOnly = OnMonitor(1, {});
    EXPECT_TRUE(entryOnly->IsEmpty());
    EXPECT_FALSE(OnMonitor(1, {new CSolidRectChange(Rect(0, 0, 0, 0), 0)})->IsEmpty());
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([&] { changes->Apply(nullptr); },
                                                    u"Argument displayState is NULL"));
}

// Clipboard text from the peer waits in the state until the window takes it: polls
// that bring nothing new (or only other records) do not erase it, a newer text
// replaces it, and copies for readers see it.
TEST(DisplayState, ClipboardWaitsUntilTaken) {
    SmartPtr<CDisplayState> state = TwoMonitors();
    SmartPtr<CDisplayStateChanges> two = new CDisplayStateChanges();
    // Records of one set are applied in order and the state holds one text, so "second" replaces
    // "first".
    two->get_DisplayChanges()->Add(new CClipboardChange(new CClipboardState(u"first")));
    two->get_DisplayChanges()->Add(new CClipboardChange(new CClipboardState(u"second")));
    EXPECT_EQ(two->Apply(state), 1);
    ASSERT_TRUE(state->get_ClipboardState());
    EXPECT_EQ(state->get_ClipboardState()->get_Text(), Base::String(u"second"));

    SmartPtr<CDisplayStateChanges> empty = new CDisplayStateChanges();
    EXPECT_EQ(empty->Apply(state), 1);
    SmartPtr<CDisplayStateChanges> cursor = new CDisplayStateChanges();
    cursor->get_DisplayChanges()->Add(new CCursorChange(new CCursorState(5, 5, 32513)));
    EXPECT_EQ(cursor->Apply(state), 1);

    SmartPtr<CDisplayState> copy = state->Clone();
    // The clone points to the same clipboard object. Pixels, by contrast, are copied, as
    // CloneCopiesPixels shows.
    EXPECT_EQ(copy->get_ClipboardState().get(), state->get_ClipboardState().get());

    // Taking the text also clears it, so it is handed out once and a second call returns null.
    SmartPtr<CClipboardState> taken = state->TakeClipboardState();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->get_Text(), Base::String(u"second"));
    EXPECT_FALSE(state->get_ClipboardState());
    EXPECT_FALSE(state->TakeClipboardState());
}

TEST(DisplayState, UnknownMonitorIsSkipped) {
    SmartPtr<CDisplayState> state = TwoMonitors();
    Bytes before = MonitorPixels(state, 1);
    // Monitor 9 is not in the state. Apply still returns 1, so an entry for an unknown monitor
    // does not count as a failure the way an unfit record does.
    EXPECT_EQ(OnMonitor(9, {new CSolidRectChange(Rect(0, 0, 1, 1), 0)})->Apply(state), 1);
    EXPECT_EQ(MonitorPixels(state, 1), before);
}

// A move whose destination overlaps its source gives the pixels a move through a
// separate buffer gives.
TEST(DisplayState, OverlappingMove) {
    SmartPtr<CDisplayState> state = TwoMonitors();
    // The expected picture goes through CopySubImage, which holds the source in its own buffer
    // before it is pasted. Source and destination are both 6 x 4, one column and one row apart, so
    // they share 5 columns and 3 rows.
    SmartPtr<CBitmapImage> expected = MakeImage(8, 6, 32, Pattern);
    SmartPtr<CBitmapImage> source = expected->CopySubImage(Rect(1, 1, 6, 4));
    ASSERT_EQ(expected->PasteImage(Rect(2, 0, 7, 3), source), 1);

    // The point is the top left corner of the source. Its size is that of the destination
    // rectangle.
    EXPECT_EQ(OnMonitor(1, {new CMoveRectChange(POINT{1, 1}, Rect(2, 0, 7, 3))})->Apply(state), 1);
    EXPECT_EQ(MonitorPixels(state, 1), Pixels(expected));
}

TEST(DisplayState, DiffBitmapAndSolidRecords) {
    SmartPtr<CDisplayState> state = TwoMonitors();
    SmartPtr<CBitmapImage> newer = MakeImage(8, 6, 32, [](unsigned x, unsigned y) { return Pattern(x, y) * 3; });
    // The diff holds old XOR new for columns 2 to 5 and rows 1 to 3, so applying it to the old
    // pixels yields the new ones.
    SmartPtr<CBitmapImage> diff = CBitmapImageUtil::XORImages(state->GetFirstMonitorImage(), newer, Rect(2, 1, 5, 3));
    ASSERT_TRUE(diff);
    EXPECT_EQ(OnMonitor(1, {new CDiffRectChange(Rect(2, 1, 5, 3), diff)})->Apply(state), 1);
    SmartPtr<CBitmapImage> image = state->GetFirstMonitorImage();
    // Pixel (3, 2) lies inside and goes from 0x20004 to 0x6000C. Pixel (1, 2) is one column left
    // of the rectangle and must keep 0x20002.
    EXPECT_EQ(*reinterpret_cast<DWORD*>(image->PixelAt(3, 2)), Pattern(3, 2) * 3);
    EXPECT_EQ(*reinterpret_cast<DWORD*>(image->PixelAt(1, 2)), Pattern(1, 2));

    // A bitmap record carries finished pixels and needs the depth of its monitor, 16 here. The 2 x
    // 1 piece ends in the bottom right corner of the 4 x 4 monitor.
    SmartPtr<CBitmapImage> pixels = MakeImage(2, 1, 16, [](unsigned, unsigned) { return 0xBEEF; });
    EXPECT_EQ(OnMonitor(2, {new CBitmapRectChange(Rect(2, 3, 3, 3), pixels)})->Apply(state), 1);
    EXPECT_EQ(*reinterpret_cast<WORD*>(state->GetMonitorState(2)->get_Image()->PixelAt(3, 3)), 0xBEEF);

    // A solid colour is a 32-bit colour, converted to the monitor's depth.
    EXPECT_EQ(OnMonitor(2, {new CSolidRectChange(Rect(0, 0, 1, 0), 0x00FF0000)})->Apply(state), 1);
    SmartPtr<CBitmapImage> small = state->GetMonitorState(2)->get_Image();
    // Full red, 0x00FF0000, becomes 0xF800: all five red bits set, green and blue zero. Pixel (2,
    // 0) lies just past the right edge of the rectangle and keeps its pattern.
    EXPECT_EQ(*reinterpret_cast<WORD*>(small->PixelAt(1, 0)), 0xF800);
    EXPECT_EQ(*reinterpret_cast<WORD*>(small->PixelAt(2, 0)), Pattern(2, 0) & 0xFFFF);
}

// Records that do not fit their monitor make Apply report 0 and change nothing; the
// records before them stay applied, the ones after are not applied.
TEST(DisplayState, RecordsThatDoNotFitAreRefused) {
    SmartPtr<CBitmapImage> four = MakeImage(2, 2, 32, [](unsigned, unsigned) { return 0xABCDEF; });
    // Moves are checked at both ends. A 2 x 2 source at (7, 0) would need column 8 of an 8-wide
    // image, and from INT_MAX the far edge of the source no longer fits a LONG. Diff and bitmap
    // records must match both the size of their rectangle and the depth of the monitor.
    struct Case {
        const char* name;
        SmartPtr<CMonitorStateChange> record;
    } cases[] = {
        {"move source past the right edge", new CMoveRectChange(POINT{7, 0}, Rect(0, 0, 1, 1))},
        {"move source above the image", new CMoveRectChange(POINT{0, -1}, Rect(0, 0, 1, 1))},
        {"move source far away", new CMoveRectChange(POINT{INT_MAX, INT_MAX}, Rect(0, 0, 1, 1))},
        {"move destination outside", new CMoveRectChange(POINT{0, 0}, Rect(7, 5, 8, 6))},
        {"diff outside", new CDiffRectChange(Rect(7, 0, 8, 1), four)},
        {"diff of another size", new CDiffRectChange(Rect(0, 0, 2, 1), four)},
        {"diff of another depth", new CDiffRectChange(Rect(0, 0, 1, 1), MakeImage(2, 2, 16, Pattern))},
        {"bitmap of another depth", new CBitmapRectChange(Rect(0, 0, 1, 1), MakeImage(2, 2, 16, Pattern))},
        {"bitmap of another size", new CBitmapRectChange(Rect(0, 0, 0, 0), four)},
        {"bitmap inverted rectangle", new CBitmapRectChange(Rect(1, 1, 0, 0), four)},
        {"solid outside", new CSolidRectChange(Rect(-3, 0, 2, 2), 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh state, because the solid record placed before the bad one does
        // change a pixel.
        SmartPtr<CDisplayState> state = TwoMonitors();
        // The bad record sits between two one-pixel fills. Pixel (0, 5) must change and (1, 5)
        // must not, which shows that Apply stops at the failure and neither undoes earlier work
        // nor goes on.
        SmartPtr<CDisplayStateChanges> changes = OnMonitor(
            1, {new CSolidRectChange(Rect(0, 5, 0, 5), 0x777777), c.record, new CSolidRectChange(Rect(1, 5, 1, 5), 0x777777)});
        SmartPtr<CBitmapImage> expected = MakeImage(8, 6, 32, Pattern);
        *reinterpret_cast<DWORD*>(expected->PixelAt(0, 5)) = 0x777777;
        EXPECT_EQ(changes->Apply(state), 0);
        EXPECT_EQ(MonitorPixels(state, 1), Pixels(expected));
    }
}

TEST(DisplayState, UnknownTypeCodesMakeChangeSetsUnreadable) {
    // One display record of the given type followed by 16 zero bytes, enough that the type and not
    // a short read decides the outcome.
    auto display = [](DWORD type) {
        return Written([&](Base::Stream* s) {
            Base::WritePrimitive<DWORD>(s, 1);
            Base::WritePrimitive<DWORD>(s, type);
            Base::WritePrimitive<DWORD>(s, 0);
            Base::WritePrimitive<DWORD>(s, 0);
            Base::WritePrimitive<DWORD>(s, 0);
            Base::WritePrimitive<DWORD>(s, 0);
        });
    };
    // No display records, then one entry for monitor 1 with one record of the given type, followed
    // by 16 zero bytes.
    auto monitor = [](DWORD type) {
        return Written([&](Base::Stream* s) {
            for (DWORD v : {0u, 1u, 1u, 1u, type}) Base::WritePrimitive<DWORD>(s, v);
            for (int i = 0; i < 4; ++i) Base::WritePrimitive<DWORD>(s, 0);
        });
    };
    EXPECT_FALSE(CDisplayStateChanges::Deserialize(Reader(display(3)).get()));
    EXPECT_FALSE(CDisplayStateChanges::Deserialize(Reader(display(0)).get()));
    EXPECT_FALSE(CDisplayStateChanges::Deserialize(Reader(monitor(0)).get()));
    EXPECT_FALSE(CDisplayStateChanges::Deserialize(Reader(monitor(5)).get()));
    // Type 3 is read from the same layout, so the refusals of 0 and 5 come from the type code
    // alone.
    EXPECT_TRUE(CDisplayStateChanges::Deserialize(Reader(monitor(3)).get()));
    // A count that the bytes cannot back ends in a short read, not in a long loop.
    Bytes huge = Written([](Base::Stream* s) { Base::WritePrimitive<DWORD>(s, 0xFFFFFFFFu); });
    EXPECT_TRUE(Throws<Base::IOException>([&] { CDisplayStateChanges::Deserialize(Reader(huge).get()); },
                                          u"ReadPrimitive failed"));
}

TEST(DisplayState, NegativeMonitorCountReadsAsNone) {
    Bytes bytes = Written([](Base::Stream* s) {
        // The count is signed. With -4 no monitor is read, and the cursor record directly behind
        // the count is still found at the right place.
        Base::WritePrimitive<LONG>(s, -4);
        SmartPtr<CCursorState>(new CCursorState(1, 2, 32513))->Serialize(s);
    });
    SmartPtr<CDisplayState> state = CDisplayState::Deserialize(Reader(bytes).get());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->get_MonitorStates()->get_Count(), 0);
    EXPECT_EQ(state->get_CursorState()->get_CursorId(), 32513u);
}

TEST(DisplayState, DesktopRectangle) {
    SmartPtr<CDisplayState> state = TwoMonitors();
    // The smallest rectangle around both monitors: left min(0, 8), top min(0, -2), right max(8,
    // 12), bottom max(6, 2).
    RECT both = state->GetDesktopRect();
    EXPECT_TRUE(RectEquals(both, RECT{0, -2, 12, 6}));
    state->get_MonitorStates()->RemoveAt(1);
    EXPECT_TRUE(RectEquals(state->GetDesktopRect(), RECT{0, 0, 8, 6}));
    state->get_MonitorStates()->RemoveAt(0);
    // Without monitors the result is an inverted rectangle and not an empty one at the origin. Its
    // width, INT_MIN - INT_MAX, would overflow, so callers must rule out an empty monitor list
    // before computing sizes.
    EXPECT_TRUE(RectEquals(state->GetDesktopRect(), RECT{INT_MAX, INT_MAX, INT_MIN, INT_MIN}));
    EXPECT_FALSE(state->GetFirstMonitorImage());
}

TEST(DisplayState, CloneCopiesPixels) {
    SmartPtr<CDisplayState> state = TwoMonitors();
    SmartPtr<CDisplayState> copy = state->Clone();
    EXPECT_NE(copy->GetFirstMonitorImage().get(), state->GetFirstMonitorImage().get());
    EXPECT_EQ(MonitorPixels(copy, 2), MonitorPixels(state, 2));
    EXPECT_EQ(copy->GetMonitorState(2)->get_Rotation(), MONITOR_ROTATION::Rotate90);
    EXPECT_TRUE(copy->get_CursorState()->Equals(state->get_CursorState()));
    // Flipping bits with XOR changes the byte whatever it held, so the two states must differ
    // afterwards unless they share a buffer.
    copy->GetFirstMonitorImage()->get_Buffer()->get_Data()[0] ^= 0xFF;
    EXPECT_NE(MonitorPixels(copy, 1), MonitorPixels(state, 1));
}

TEST(DisplayState, WritingAnImageWithoutWireFormFails) {
    SmartPtr<MonitorStateList> monitors = new MonitorStateList();
    // A 24-bit image can be held in memory but has no wire form. The failure has to travel up
    // through the monitor to the result of the state's Serialize.
    monitors->Add(new CMonitorState(1, MONITOR_ROTATION::Identity, RECT{0, 0, 2, 1}, MakeImage(2, 1, 24, Pattern)));
    SmartPtr<CDisplayState> state = new CDisplayState(monitors, new CCursorState(0, 0, 32512));
    Written([&](Base::Stream* s) { EXPECT_EQ(state->Serialize(s), 0); });
}

TEST(DisplayState, ConstructorsCheckArguments) {
    // In each case one argument is null and the others are not, so the parameter name in the
    // message shows which check fired. The checks run at construction, or in the setter for the
    // cursor, and so before any Apply.
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([] { CDisplayState(nullptr, new CCursorState(0, 0, 0)); },
                                                    u"Argument monitorStates is NULL"));
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([] { CDisplayState(new MonitorStateList(), nullptr); },
                                                    u"Argument cursorState is NULL"));
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([] { TwoMonitors()->set_CursorState(nullptr); },
                                                    u"Argument val is NULL"));
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([] { CMoveRectChange(POINT{0, 0}, nullptr); },
                                                    u"Argument destRect is NULL"));
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([] { CDiffRectChange(Rect(0, 0, 0, 0), nullptr); },
                                                    u"Argument rectPixelDiff is NULL"));
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([] { CBitmapRectChange(nullptr, new CBitmapImage()); },
                                                    u"Argument rect is NULL"));
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([] { CClipboardChange(nullptr); },
                                                    u"Argument clipboardState is NULL"));
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([] { CMonitorStateChanges(1, nullptr); },
                                                    u"Argument changeList is NULL"));
}
