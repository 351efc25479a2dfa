// The GUI-free parts of the remote view: redraw coalescing, scrolling, key filtering.
#include "client/KeyboardFilter.h"
#include "client/RemoteViewScroller.h"
#include "client/RemoteViewUpdateCallback.h"
#include "ExpectThrow.h"
#include "RecordingWindowSink.h"

#include <gtest/gtest.h>

using namespace RemoteDisplay;

TEST(RemoteViewUpdateCallback, ReportsCoalesceIntoOneQueuedRedraw) {
    WindowSinkScope sink;
    const HWND view = 41;
    sink->Open(view);
    auto pending = std::make_shared<std::atomic<LONG>>(0);
    Base::SmartPtr<CRemoteViewUpdateCallback> callback(new CRemoteViewUpdateCallback(view, pending));
    callback->OnDisplayUpdate();
    callback->OnDisplayUpdate();
    EXPECT_EQ(sink->Queued(view), 1u);
    EXPECT_EQ(pending->load(), 1);
    // The view handles the request: it gives the place back before taking the state,
    // so a change after that asks again.
    auto message = sink->Take(view);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->message, WM_USER + 401);
    pending->fetch_sub(1);
    callback->OnDisplayUpdate();
    EXPECT_EQ(sink->Queued(view), 1u);

    // Once the window is gone nothing is posted, and the counter does not stick.
    sink->Close(view);
    pending->store(0);
    callback->OnDisplayUpdate();
    EXPECT_EQ(pending->load(), 0);

    EXPECT_TRUE(ThrowsA<Base::ArgumentNullException>([&] { CRemoteViewUpdateCallback bad(0, pending); }));
    EXPECT_TRUE(ThrowsA<Base::ArgumentNullException>([&] { CRemoteViewUpdateCallback bad(view, nullptr); }));
}

TEST(RemoteViewScroller, PositionStaysWithinTotalMinusPageAndFollowsThePage) {
    CRemoteViewScroller scroller;
    scroller.SetDisplaySize(2000, 1500);
    scroller.Update(800, 600);
    EXPECT_EQ(scroller.Horizontal().page, 800);
    EXPECT_EQ(scroller.ScrollBy(false, 5000), 1200);
    EXPECT_EQ(scroller.X(), 1200);
    EXPECT_EQ(scroller.ScrollBy(false, 8), 0);
    EXPECT_EQ(scroller.ScrollTo(true, -50), 0);
    EXPECT_EQ(scroller.ScrollTo(true, 450), 450);
    // A smaller window: the position keeps its place in proportion, then is held in range.
    scroller.Update(400, 300);
    EXPECT_EQ(scroller.X(), 600);
    EXPECT_EQ(scroller.Y(), 225);
    scroller.Update(1900, 1000);
    EXPECT_EQ(scroller.X(), 100); // 600 x 1900 / 400 = 2850, held at 2000 - 1900
    EXPECT_EQ(scroller.Y(), 500);
    // A window as large as the display scrolls no more.
    scroller.Update(2000, 1500);
    EXPECT_EQ(scroller.Horizontal().page, 0);
    EXPECT_EQ(scroller.X(), 0);
    EXPECT_EQ(scroller.ScrollBy(false, 10), 0);
    // Sizes beyond 32 bits are held at the largest window position.
    scroller.SetDisplaySize(1LL << 40, -5);
    scroller.Update(100, 100);
    EXPECT_EQ(scroller.ScrollBy(false, 1LL << 40), 2147483647LL - 100);
    EXPECT_EQ(scroller.Vertical().page, 0);
}

TEST(KeyboardFilter, KeysThatActHereStayHere) {
    struct Case {
        DWORD key;
        bool alt, ctrl, sent;
    } cases[] = {
        {0x09, false, false, true},  {0x09, true, false, false}, {0x09, false, true, true},
        {0x1B, false, false, true},  {0x1B, true, false, false}, {0x1B, false, true, false},
        {0x5B, false, false, false}, {0x5C, false, false, false}, {0x2C, false, false, false},
        {0x5F, false, false, false}, {0x01, false, false, false}, {0x04, false, false, false},
        {0x41, true, true, true},    {0x12, true, false, true},  {0x10005B, false, false, false},
        {0x10041, false, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CKeyboardFilter::IsSendable(c.key, c.alt, c.ctrl), c.sent) << std::hex << c.key << c.alt << c.ctrl;
}

TEST(KeyboardFilter, RemembersTheKeysHeldDownUntilTheyAreReleased) {
    CKeyboardFilter keys;
    keys.Sent(KeyboardEventType::KeyDown, 0x11);
    keys.Sent(KeyboardEventType::KeyDown, 0x41);
    keys.Sent(KeyboardEventType::KeyDown, 0x41); // repeated by the keyboard
    keys.Sent(KeyboardEventType::KeyDown, 0x12);
    keys.Sent(KeyboardEventType::KeyUp, 0x41);
    keys.Sent(KeyboardEventType::KeyUp, 0x20); // never went down
    EXPECT_EQ(keys.TakePressed(), (std::vector<WORD>{0x11, 0x12}));
    EXPECT_TRUE(keys.TakePressed().empty());
}
