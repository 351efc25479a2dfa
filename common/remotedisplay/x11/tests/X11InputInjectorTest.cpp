/*
 * Feeds the injector the viewer's mouse and keyboard events and checks the outcome from outside,
 * through a separate X client and xdotool. The fixture gives each test its own Xvfb and injector;
 * TestClient then covers the screen, takes the focus and reads back buttons, keys and root
 * coordinates. Its Next throws away events of other types while it looks for one, so the
 * expectations have to follow the order of the injections.
 */
#include "XvfbServer.h"

#include "remotedisplay/KeyboardInputEvent.h"
#include "remotedisplay/MouseInputEvent.h"
#include "x11/X11Display.h"
#include "x11/X11InputInjector.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <memory>
#include <vector>
#include <poll.h>

using namespace RemoteDisplay;
using namespace RemoteDisplayX11Test;

namespace {

// For Wheel, data is the signed distance in its low 16 bits, 120 a notch; for XDown and XUp it is
// the number of the extra button, 1 or 2.
Base::SmartPtr<CInputEvent> Mouse(MouseEventType type, LONG x, LONG y, DWORD data = 0) {
    return Base::SmartPtr<CInputEvent>(new CMouseInputEvent(type, x, y, data));
}

Base::SmartPtr<CInputEvent> Key(KeyboardEventType type, WORD virtualKey) {
    return Base::SmartPtr<CInputEvent>(new CKeyboardInputEvent(type, virtualKey));
}

// A client window over the whole screen that has the keyboard focus and reports the
// events that reach it.
class TestClient {
public:
    TestClient() {
        display_ = XOpenDisplay(nullptr);
        Window root = DefaultRootWindow(display_);
        window_ = XCreateSimpleWindow(display_, root, 0, 0, 640, 480, 0, 0, 0);
        XSelectInput(display_, window_,
                     ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        XMapWindow(display_, window_);
        XEvent event;
        // A window that is not yet viewable cannot take the focus: XSetInputFocus would raise
        // BadMatch, which ends the process under Xlib's default handler. MapNotify arrives only
        // because StructureNotifyMask was selected before mapping.
        while (Next(event) && event.type != MapNotify) {}
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        // The injector sends over another connection, so the focus change must be done on the
        // server before a test injects its first key.
        XSync(display_, False);
    }
    ~TestClient() { XCloseDisplay(display_); }

    // The next event of one of the given types, waiting up to 5 s.
    bool Next(XEvent& event, int type = 0) {
        for (;;) {
            // Xlib may already have read events into its own queue, where poll cannot see them, so
            // the queue is emptied before waiting on the socket. XPending also flushes requests
            // still buffered.
            while (XPending(display_) > 0) {
                XNextEvent(display_, &event);
                if (type == 0 || event.type == type) return true;
            }
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            // The 5 s run anew for each wait: an event of another type restarts them. A time-out
            // (0) and a poll error (negative) both end the search.
            if (poll(&fd, 1, 5000) <= 0) return false;
        }
    }
    Display* get() const { return display_; }

private:
    Display* display_;
    Window window_;
};

class X11InputInjectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_XVFB(server_);
        // REQUIRE_XVFB returns from SetUp when there is no server, so this is reached only with
        // DISPLAY pointing at a running one.
        injector_ = new CX11InputInjector(CX11Display::Open());
    }
    // Declared before the injector so that it is destroyed after it: the fixture lets go of the
    // injector while the server still runs.
    XvfbServer server_;
    Base::SmartPtr<CX11InputInjector> injector_;
};

} // namespace

TEST_F(X11InputInjectorTest, ClickAndKeyArriveAtAClient) {
    TestClient client;
    EXPECT_EQ(injector_->SendInputEvent(Mouse(MouseEventType::Move, 100, 120)), 1);
    injector_->SendInputEvent(Mouse(MouseEventType::LeftDown, 100, 120));
    injector_->SendInputEvent(Mouse(MouseEventType::LeftUp, 100, 120));
    XEvent event;
    ASSERT_TRUE(client.Next(event, ButtonPress));
    EXPECT_EQ(event.xbutton.button, 1u);
    EXPECT_EQ(event.xbutton.x_root, 100);
    EXPECT_EQ(event.xbutton.y_root, 120);
    ASSERT_TRUE(client.Next(event, ButtonRelease));

    // The keysyms are those of the unshifted key, index 0 in the lookup below, so virtual key 'A'
    // is expected as XK_a.
    const struct {
        WORD virtualKey;
        KeySym keysym;
    } keys[] = {{'A', XK_a}, {'7', XK_7}, {0x70, XK_F1}, {0x24, XK_Home}, {0xBA, XK_semicolon}, {0xDE, XK_apostrophe}};
    for (const auto& key : keys) {
        EXPECT_EQ(injector_->SendInputEvent(Key(KeyboardEventType::KeyDown, key.virtualKey)), 1);
        injector_->SendInputEvent(Key(KeyboardEventType::KeyUp, key.virtualKey));
        ASSERT_TRUE(client.Next(event, KeyPress));
        EXPECT_EQ(XLookupKeysym(&event.xkey, 0), key.keysym) << key.virtualKey;
        ASSERT_TRUE(client.Next(event, KeyRelease));
    }
}

TEST_F(X11InputInjectorTest, PointerLandsOnTheInjectedPointClampedToTheScreen) {
    injector_->SendInputEvent(Mouse(MouseEventType::Move, 321, 123));
    EXPECT_EQ(RunTool("xdotool getmouselocation --shell | head -2"), "X=321\nY=123\n");
    // Both values lie outside the 640x480 screen: x 5000 is held to the last column, 640 - 1 =
    // 639, and y -40 to 0.
    injector_->SendInputEvent(Mouse(MouseEventType::Move, 5000, -40));
    EXPECT_EQ(RunTool("xdotool getmouselocation --shell | head -2"), "X=639\nY=0\n");
}

// The viewer drops moves that come within 25 ms of the last one sent: a click right
// after a move must still land where its own event says, and so must the wheel.
TEST_F(X11InputInjectorTest, ButtonsAndTheWheelActWhereTheirOwnEventSays) {
    TestClient client;
    injector_->SendInputEvent(Mouse(MouseEventType::Move, 10, 10));
    // No move to (500, 400) comes first. The pointer was left at (10, 10), so only the button
    // event's own coordinates can bring it there.
    injector_->SendInputEvent(Mouse(MouseEventType::LeftDown, 500, 400));
    injector_->SendInputEvent(Mouse(MouseEventType::LeftUp, 500, 400));
    EXPECT_EQ(RunTool("xdotool getmouselocation --shell | head -2"), "X=500\nY=400\n");
    XEvent event;
    ASSERT_TRUE(client.Next(event, ButtonPress));
    EXPECT_EQ(event.xbutton.x_root, 500);
    EXPECT_EQ(event.xbutton.y_root, 400);
    // A drag whose last moves were dropped: the release lands at the end of the drag.
    injector_->SendInputEvent(Mouse(MouseEventType::RightDown, 20, 30));
    injector_->SendInputEvent(Mouse(MouseEventType::RightUp, 300, 200));
    injector_->SendInputEvent(Mouse(MouseEventType::Wheel, 77, 88, 120));
    injector_->SendInputEvent(Mouse(MouseEventType::XDown, 99, 111, 1));
    injector_->SendInputEvent(Mouse(MouseEventType::XUp, 99, 111, 1));
    // The first row is the left button's release, still queued because only its press was read
    // above. Extra button 1 arrives as X button 8. A release of button 4 between the last two rows
    // would be skipped by Next, which is looking for a press there.
    const struct {
        int type;
        unsigned button;
        int x, y;
    } expected[] = {{ButtonRelease, 1, 500, 400}, {ButtonPress, 3, 20, 30}, {ButtonRelease, 3, 300, 200},
                    {ButtonPress, 4, 77, 88},    {ButtonPress, 8, 99, 111}};
    for (const auto& e : expected) {
        ASSERT_TRUE(client.Next(event, e.type)) << e.button;
        EXPECT_EQ(event.xbutton.button, e.button);
        EXPECT_EQ(event.xbutton.x_root, e.x) << e.button;
        EXPECT_EQ(event.xbutton.y_root, e.y) << e.button;
    }
}

TEST_F(X11InputInjectorTest, WheelAndXButtonsAreButtonsOfTheirOwn) {
    TestClient client;
    injector_->SendInputEvent(Mouse(MouseEventType::Wheel, 0, 0, 120));
    // -240 cut to 16 bits is 0xFF10, which would be 65296 if read without its sign. As two notches
    // down it must give two presses of button 5, while the single notch up before it gives one
    // press of button 4.
    injector_->SendInputEvent(Mouse(MouseEventType::Wheel, 0, 0, static_cast<DWORD>(-240) & 0xFFFF));
    injector_->SendInputEvent(Mouse(MouseEventType::XDown, 0, 0, 2));
    XEvent event;
    for (unsigned expected : {4u, 5u, 5u, 9u}) {
        ASSERT_TRUE(client.Next(event, ButtonPress));
        EXPECT_EQ(event.xbutton.button, expected);
    }
}

TEST_F(X11InputInjectorTest, UnmappedKeyAndUnknownEventAreDropped) {
    TestClient client;
    // A key event without a key on this display still counts as handled and returns 1; the 0 below
    // is for an event that is neither mouse nor keyboard input.
    EXPECT_EQ(injector_->SendInputEvent(Key(KeyboardEventType::KeyDown, 0xFF)), 1);
    struct Other : CInputEvent {
        int Serialize(Base::Stream*) override { return 1; }
        int Deserialize(Base::Stream*) override { return 1; }
    };
    EXPECT_EQ(injector_->SendInputEvent(Base::SmartPtr<CInputEvent>(new Other)), 0);
    // Q serves as a marker: had either event before it produced a key press, Next would return
    // that one first and the keysym would not match.
    injector_->SendInputEvent(Key(KeyboardEventType::KeyDown, 'Q'));
    XEvent event;
    ASSERT_TRUE(client.Next(event, KeyPress));
    EXPECT_EQ(XLookupKeysym(&event.xkey, 0), static_cast<KeySym>(XK_q));
}

// The viewer sends the virtual keys of its own layout; with the same layout here, each
// is the same key again, and this display's layout makes the character.
TEST_F(X11InputInjectorTest, KeysAreTheKeysThatThisDisplaysLayoutAssigns) {
    // Cases of one layout stand together, so the keymap is switched only when the name changes. In
    // {"fr", {0xA5, 'E'}} AltGr goes down, then E, and the press of E must type the euro sign.
    const struct Case {
        const char* layout;
        std::vector<WORD> keys; // pressed in this order, released in the reverse
        KeySym typed;           // what the last press types
    } cases[] = {
        {"fr", {'2'}, XK_eacute},       {"fr", {0xA5, 'E'}, XK_EuroSign}, {"fr", {0xDB}, XK_dead_circumflex},
        {"fr", {'A'}, XK_a},            {"fr", {'M'}, XK_m},              {"de", {0xDB}, XK_udiaeresis},
        {"de", {0xBD}, XK_ssharp},      {"de", {'Z'}, XK_z},              {"de", {0x10, 0xDB}, XK_Udiaeresis},
        {"de", {0xA5, 'E'}, XK_EuroSign}, {"de", {0xDD}, XK_plus},
        {"us", {0xA5}, XK_Alt_R}, // AltGr is the right Alt key, which is Alt here
    };
    std::string current;
    std::unique_ptr<TestClient> client;
    for (const Case& c : cases) {
        if (current != c.layout) {
            current = c.layout;
            // Xlib keeps its copy of the keymap per connection and Next does not act on
            // MappingNotify, so each layout gets a new client instead of a refreshed one.
            client.reset();
            int status = 0;
            RunTool(std::string("setxkbmap -layout ") + c.layout, &status);
            ASSERT_EQ(status, 0) << c.layout;
            client = std::make_unique<TestClient>(); // with this layout's keymap
        }
        for (WORD key : c.keys) injector_->SendInputEvent(Key(KeyboardEventType::KeyDown, key));
        // Releasing in reverse keeps a modifier down until the key it modifies is up, as a hand on
        // the keyboard would.
        for (auto key = c.keys.rbegin(); key != c.keys.rend(); ++key)
            injector_->SendInputEvent(Key(KeyboardEventType::KeyUp, *key));
        XEvent event;
        // Reads one press per key, which leaves the last one in event. Its state field holds the
        // modifiers pressed before it.
        for (std::size_t i = 0; i < c.keys.size(); ++i) ASSERT_TRUE(client->Next(event, KeyPress)) << c.layout;
        char text[16];
        KeySym typed = NoSymbol;
        // Unlike XLookupKeysym with index 0, this applies the modifiers in the event's state, so
        // Shift and 0xDB on the German layout give the capital Ü.
        XLookupString(&event.xkey, text, sizeof text, &typed, nullptr);
        EXPECT_EQ(typed, c.typed) << c.layout << " " << c.keys.back();
        // Takes the releases out of the queue too, so the next case on this client starts with its
        // own events.
        for (std::size_t i = 0; i < c.keys.size(); ++i) ASSERT_TRUE(client->Next(event, KeyRelease)) << c.layout;
    }
}

TEST_F(X11InputInjectorTest, ReleaseAllLiftsWhatIsStillDown) {
    TestClient client;
    injector_->SendInputEvent(Key(KeyboardEventType::KeyDown, 0x10));
    injector_->SendInputEvent(Mouse(MouseEventType::LeftDown, 10, 10));
    XEvent event;
    // Waiting for the press shows that the button, and Shift injected before it, are down before
    // ReleaseAll runs.
    ASSERT_TRUE(client.Next(event, ButtonPress));
    injector_->ReleaseAll();
    // Keys have to be lifted before buttons for this to pass: a ButtonRelease arriving first would
    // be discarded here, and the wait for it below would time out.
    ASSERT_TRUE(client.Next(event, KeyRelease));
    EXPECT_EQ(XLookupKeysym(&event.xkey, 0), static_cast<KeySym>(XK_Shift_L));
    ASSERT_TRUE(client.Next(event, ButtonRelease));
    Window root, child;
    int rx, ry, wx, wy;
    unsigned mask;
    // Asks the server for its own modifier and button state, so the check does not rest on the
    // events alone.
    XQueryPointer(client.get(), DefaultRootWindow(client.get()), &root, &child, &rx, &ry, &wx, &wy, &mask);
    EXPECT_EQ(mask & (ShiftMask | Button1Mask), 0u);
}
