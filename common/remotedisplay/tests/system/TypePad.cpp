// A window to type into on the captured display: it shows what was typed in it and
// says each key and click on stdout, so that a test sees input arrive.
//
//   quolvex_rd_typepad X Y WIDTH HEIGHT
//       says "mapped" once the window is on the screen, "key NAME" for each key pressed
//       in it (the keysym's name) and "click X Y" for each button press.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: quolvex_rd_typepad X Y WIDTH HEIGHT\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const unsigned width = static_cast<unsigned>(std::atoi(argv[3])), height = static_cast<unsigned>(std::atoi(argv[4]));
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), std::atoi(argv[1]), std::atoi(argv[2]),
                                        width, height, 2, BlackPixel(display, screen), WhitePixel(display, screen));
    XStoreName(display, window, "quolvex typepad");
    XSelectInput(display, window, ExposureMask | KeyPressMask | ButtonPressMask | StructureNotifyMask);
    XMapWindow(display, window);
    GC gc = XCreateGC(display, window, 0, nullptr);
    XSetForeground(display, gc, BlackPixel(display, screen));
    std::string typed;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify) {
            std::printf("mapped\n");
        } else if (event.type == KeyPress) {
            char text[16] = {};
            KeySym keysym = 0;
            const int n = XLookupString(&event.xkey, text, sizeof text - 1, &keysym, nullptr);
            const char* name = XKeysymToString(keysym);
            std::printf("key %s\n", name ? name : "?");
            typed.append(text, static_cast<std::size_t>(n > 0 ? n : 0));
        } else if (event.type == ButtonPress) {
            std::printf("click %d %d\n", event.xbutton.x, event.xbutton.y);
        }
        std::fflush(stdout);
        if (event.type == KeyPress || event.type == Expose) {
            XClearWindow(display, window);
            XDrawString(display, window, gc, 10, 20, typed.c_str(), static_cast<int>(typed.size()));
            XFlush(display);
        }
    }
}
