// A window to type into on the captured display: it shows what was typed in it and
// says each key and click on stdout, so that a test sees input arrive.
//
//   quolvex_rd_typepad X Y WIDTH HEIGHT
//       says "mapped" once the window is on the screen, "key NAME" for each key pressed
//       in it (the keysym's name), "text T" for the text a key typed (UTF-8, composed
//       through the locale's input method, so a dead key types nothing itself and its
//       character comes with the next key), "click X Y T" for each button press and
//       "release X Y T" for each release (T: the X server's time of the event, in ms).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <string>

namespace {

// An input context of the X library's own input method, with the composing of a UTF-8
// locale; null when there is none.
XIC OpenInputContext(Display* display, Window window) {
    std::setlocale(LC_ALL, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    if (!XSupportsLocale()) return nullptr;
    XSetLocaleModifiers("@im=none");
    XIM method = XOpenIM(display, nullptr, nullptr, nullptr);
    if (!method) return nullptr;
    XIC context = XCreateIC(method, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, window,
                            XNFocusWindow, window, nullptr);
    if (context) XSetICFocus(context);
    return context;
}

// What a key press typed, and its keysym.
std::string Typed(XIC context, XKeyEvent& event, KeySym& keysym) {
    char text[64] = {};
    if (!context) {
        const int n = XLookupString(&event, text, sizeof text - 1, &keysym, nullptr);
        return std::string(text, static_cast<std::size_t>(n > 0 ? n : 0));
    }
    Status status = 0;
    const int n = Xutf8LookupString(context, &event, text, sizeof text - 1, &keysym, &status);
    if (status != XLookupKeySym && status != XLookupBoth) keysym = NoSymbol;
    return status == XLookupChars || status == XLookupBoth ? std::string(text, static_cast<std::size_t>(n)) : "";
}

} // namespace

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
    XSelectInput(display, window,
                 ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
    XIC context = OpenInputContext(display, window);
    XMapWindow(display, window);
    GC gc = XCreateGC(display, window, 0, nullptr);
    XSetForeground(display, gc, BlackPixel(display, screen));
    std::string typed;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (XFilterEvent(&event, None)) continue; // a part of a composed character
        if (event.type == MapNotify) {
            std::printf("mapped\n");
        } else if (event.type == KeyPress) {
            KeySym keysym = NoSymbol;
            const std::string text = Typed(context, event.xkey, keysym);
            const char* name = keysym != NoSymbol ? XKeysymToString(keysym) : nullptr;
            std::printf("key %s\n", name ? name : "?");
            if (!text.empty()) std::printf("text %s\n", text.c_str());
            typed += text;
        } else if (event.type == ButtonPress) {
            std::printf("click %d %d %lu\n", event.xbutton.x, event.xbutton.y, event.xbutton.time);
        } else if (event.type == ButtonRelease) {
            std::printf("release %d %d %lu\n", event.xbutton.x, event.xbutton.y, event.xbutton.time);
        }
        std::fflush(stdout);
        if (event.type == KeyPress || event.type == Expose) {
            XClearWindow(display, window);
            XDrawString(display, window, gc, 10, 20, typed.c_str(), static_cast<int>(typed.size()));
            XFlush(display);
        }
    }
}
