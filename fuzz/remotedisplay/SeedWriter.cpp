// Writes the seed corpora of the remote-display fuzz targets, each input made by the
// library's own serialisers:  remotedisplay_seed_writer <corpus folder>
#include "ApplyTarget.h"

#include "remotedisplay/BitmapImageUtil.h"
#include "remotedisplay/BitmapRectChange.h"
#include "remotedisplay/ClipboardChange.h"
#include "remotedisplay/CursorChange.h"
#include "remotedisplay/DiffRectChange.h"
#include "remotedisplay/DisplayStateChanges.h"
#include "remotedisplay/KeyboardInputEvent.h"
#include "remotedisplay/MouseInputEvent.h"
#include "remotedisplay/MoveRectChange.h"
#include "remotedisplay/SolidRectChange.h"

#include "base/MemoryStream.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using namespace RemoteDisplay;
using namespace RemoteDisplayFuzz;
using Base::SmartPtr;

namespace {

// Set once by main before the first seed is written, and read by Seed to build each output folder.
std::filesystem::path root;

// Runs write on a memory stream first, then puts prefix and the stream's bytes into
// <root>/remotedisplay_<target>_fuzzer/<name>. The callback finishes before Seed returns, so
// callers may capture their locals by reference.
void Seed(const std::string& target, const std::string& name, const std::string& prefix,
          const std::function<void(Base::Stream*)>& write) {
    SmartPtr<Base::MemoryStream> s = new Base::MemoryStream();
    write(s.get());
    std::filesystem::path folder = root / ("remotedisplay_" + target + "_fuzzer");
    // An existing folder is accepted, which lets several seeds share one target.
    std::filesystem::create_directories(folder);
    std::ofstream file(folder / name, std::ios::binary);
    // The string's own length decides how much is written, so a prefix holding a single zero byte
    // still reaches the file.
    file << prefix;
    file.write(reinterpret_cast<const char*>(s->GetBuffer()), static_cast<std::streamsize>(s->get_Length()));
}

// Both corners belong to the rectangle: Rect(5, 5, 7, 6) is 7 - 5 + 1 = 3 wide and 2 high, and is
// paired below with a 3 x 2 image. The RECT values in ApplyTarget differ, as their right and
// bottom lie one past the last pixel.
SmartPtr<CDisplayRect> Rect(LONG l, LONG t, LONG r, LONG b) { return new CDisplayRect(l, t, r, b); }

// Builds a change set with at most one display change and one group of records, all for monitor
// id. A null display or an empty record list leaves that part out.
SmartPtr<CDisplayStateChanges> Changes(SmartPtr<CDisplayStateChange> display,
                                       std::initializer_list<SmartPtr<CMonitorStateChange>> records, DWORD id = 1) {
    SmartPtr<CDisplayStateChanges> changes = new CDisplayStateChanges();
    if (display) changes->get_DisplayChanges()->Add(display);
    SmartPtr<MonitorStateChangeList> list = new MonitorStateChangeList();
    for (const auto& r : records) list->Add(r);
    // Without this test, a set holding only a cursor or clipboard change would also carry an empty
    // group for monitor 1.
    if (list->get_Count() != 0) changes->get_MonitorChanges()->Add(new CMonitorStateChanges(id, list));
    return changes;
}

void Images() {
    for (unsigned depth : kApplyDepths)
        Seed("image", "depth" + std::to_string(depth), "",
             [&](Base::Stream* s) { PatternImage(5, 3, depth)->Serialize(s); });
}

void DisplayStates() {
    Seed("display_state", "no_monitors", "", [](Base::Stream* s) {
        SmartPtr<CDisplayState>(new CDisplayState(new MonitorStateList(), new CCursorState(3, 4, 32513)))->Serialize(s);
    });
    // Selectors index kApplyDepths, so 1, 4 and 5 give depths 4, 16 and 32.
    for (uint8_t selector : {1, 4, 5})
        Seed("display_state", "two_monitors_depth" + std::to_string(ApplyDepth(selector)), "",
             [&](Base::Stream* s) { ApplyTarget(selector)->Serialize(s); });
}

void ChangeSets() {
    SmartPtr<CBitmapImage> piece = PatternImage(3, 2, 16);
    Seed("changes", "empty", "", [](Base::Stream* s) { SmartPtr<CDisplayStateChanges>(new CDisplayStateChanges())->Serialize(s); });
    Seed("changes", "cursor", "", [](Base::Stream* s) { Changes(new CCursorChange(new CCursorState(-1, 7, 32649)), {})->Serialize(s); });
    Seed("changes", "clipboard", "", [](Base::Stream* s) { Changes(new CClipboardChange(new CClipboardState(u"Grüße")), {})->Serialize(s); });
    // Puts each of the four record kinds used here into one set, all for monitor 1 by the default
    // id, together with a cursor change.
    Seed("changes", "all_records", "", [&](Base::Stream* s) {
        Changes(new CCursorChange(new CCursorState(1, 1, 32512)),
                {new CMoveRectChange(POINT{1, 1}, Rect(0, 0, 3, 2)), new CDiffRectChange(Rect(2, 2, 4, 3), piece),
                 new CSolidRectChange(Rect(0, 0, 1, 1), 0xFF00FF), new CBitmapRectChange(Rect(5, 5, 7, 6), piece)})
            ->Serialize(s);
    });
}

void ClipboardStates() {
    Seed("clipboard", "text", "", [](Base::Stream* s) { SmartPtr<CClipboardState>(new CClipboardState(u"Grüße €"))->Serialize(s); });
    Seed("clipboard", "empty", "", [](Base::Stream* s) { SmartPtr<CClipboardState>(new CClipboardState(u""))->Serialize(s); });
    Seed("clipboard", "null", "", [](Base::Stream* s) { SmartPtr<CClipboardState>(new CClipboardState(Base::String::Null()))->Serialize(s); });
}

void InputEvents() {
    // The last argument is -120 when read as a signed 32-bit number, so the seed has a value with
    // its top bit set.
    Seed("input_event", "mouse_wheel", "", [](Base::Stream* s) { SmartPtr<CInputEvent>(new CMouseInputEvent(MouseEventType::Wheel, 10, 20, 0xFFFFFF88))->Write(s); });
    Seed("input_event", "key_up", "", [](Base::Stream* s) { SmartPtr<CInputEvent>(new CKeyboardInputEvent(KeyboardEventType::KeyUp, 0x41))->Write(s); });
}

// Records that fit the apply target's monitors at each depth, and some that do not.
void ApplySeeds() {
    // Covers each entry of kApplyDepths once, since ApplyDepth takes the selector modulo 6.
    for (uint8_t selector = 0; selector < 6; ++selector) {
        unsigned depth = ApplyDepth(selector);
        // The apply target rebuilds this same state from the selector byte, so a diff computed
        // here matches the pixels it will be applied to.
        SmartPtr<CDisplayState> state = ApplyTarget(selector);
        SmartPtr<CBitmapImage> newer = PatternImage(7, 5, depth);
        // The rectangle and monitor must match those of the "_diff" record below: XOR data only
        // makes sense over the pixels it was taken from.
        SmartPtr<CBitmapImage> diff =
            CBitmapImageUtil::XORImages(state->GetMonitorState(2)->get_Image(), newer, Rect(1, 1, 4, 3));
        // ApplyFuzzer takes byte 0 as the selector and reads the change set from byte 1. The
        // count-and-character constructor gives one byte even for selector 0, where a C string
        // would be empty.
        std::string prefix(1, static_cast<char>(selector));
        std::string tag = "depth" + std::to_string(depth);
        // Monitor 1 has columns 0 to 15 and rows 0 to 8. The solid and bitmap rectangles end
        // exactly at 15, 8, and the 13 x 7 move still fits when placed at 2, 1, where it ends at
        // 14, 7.
        Seed("apply", tag + "_fitting", prefix, [&](Base::Stream* s) {
            Changes(new CClipboardChange(new CClipboardState(u"x")),
                    {new CMoveRectChange(POINT{2, 1}, Rect(0, 0, 12, 6)), new CSolidRectChange(Rect(3, 3, 15, 8), 0x123456),
                     new CBitmapRectChange(Rect(9, 4, 15, 8), newer)})
                ->Serialize(s);
        });
        Seed("apply", tag + "_diff", prefix, [&](Base::Stream* s) {
            Changes(nullptr, {new CDiffRectChange(Rect(1, 1, 4, 3), diff)}, 2)->Serialize(s);
        });
        // Both records cross an edge of monitor 1: a 7-wide block at column 10 ends at column 16,
        // one too far, and the bitmap reaches 18, 10.
        Seed("apply", tag + "_outside", prefix, [&](Base::Stream* s) {
            Changes(nullptr, {new CMoveRectChange(POINT{10, 0}, Rect(0, 0, 6, 4)), new CBitmapRectChange(Rect(12, 6, 18, 10), newer)})
                ->Serialize(s);
        });
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    // Has to precede the calls below, which all write under root. Their own order is free, as none
    // reads another's files.
    root = argv[1];
    Images();
    DisplayStates();
    ChangeSets();
    ClipboardStates();
    InputEvents();
    ApplySeeds();
    return 0;
}
