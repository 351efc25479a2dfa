/*
 * Checks what the cursor source reports against a pointer that other programs control: xdotool
 * moves it, and a second X connection plays the application that sets its shape.
 */
#include "XvfbServer.h"

#include "x11/X11CursorSource.h"

#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

using namespace RemoteDisplay;
using namespace RemoteDisplayX11Test;

TEST(X11CursorSourceTest, PositionAndNamedShapeOfThePointer) {
    XvfbServer server;
    REQUIRE_XVFB(server);
    CCursorIdentifier identifier;
    identifier.Reset();
    CX11CursorSource source(CX11Display::Open());

    RunTool("xdotool mousemove 50 60");
    // This first read happens before any client window exists, so the pointer is over the bare
    // root window and the arrow is expected.
    auto arrow = source.GetCursorState(identifier);
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow->get_X(), 50);
    EXPECT_EQ(arrow->get_Y(), 60);
    EXPECT_EQ(arrow->get_CursorId(), CCursorIdentifier::kArrow);

    // A window whose cursor is named as toolkits name their text cursor.
    Display* client = XOpenDisplay(nullptr);
    Window window = XCreateSimpleWindow(client, DefaultRootWindow(client), 0, 0, 200, 200, 0, 0, 0);
    Cursor cursor = XCreateFontCursor(client, XC_xterm);
    XFixesSetCursorName(client, cursor, "xterm");
    XDefineCursor(client, window, cursor);
    XMapWindow(client, window);
    // The window, cursor and map requests must have reached the server before xdotool, a client of
    // its own, moves the pointer; otherwise they could still be waiting in Xlib's buffer.
    XSync(client, False);
    RunTool("xdotool mousemove 100 100");
    auto text = source.GetCursorState(identifier);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->get_CursorId(), 32513u);
    EXPECT_EQ(text->get_X(), 100);
    XCloseDisplay(client);
}
