// The scripted session of the remote-display benchmark, played on the X display that
// DISPLAY names: windows with picture content are mapped, moved in small steps like a
// drag, typed into and mapped and unmapped again, at a fixed pace. After every step a
// small marker window at the top left corner takes a colour that encodes the step's
// number, so that a viewer can tell from one pixel which step its picture shows.
//
//   RemoteDisplayScene STEPS INTERVAL_MS
//       builds the windows, shows marker 1 and says "ready"; on "go" from stdin plays
//       steps 2 to STEPS + 1, saying "step N T" with T the CLOCK_MONOTONIC time in ns at
//       which the X server had drawn the step; then says "done" and waits for "quit".
#include "RemoteDisplayMarker.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

using RemoteDisplayBench::MarkerColour;
using RemoteDisplayBench::NowNs;

struct Scene {
    Display* display;
    Window root;
    Window marker;
    std::vector<Window> pictures;
    std::vector<int> x, y, dx, dy;
    Window editor;
    GC gc;
    int column = 0, line = 0;

    Window MakeWindow(int wx, int wy, unsigned w, unsigned h, unsigned long background) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = background;
        return XCreateWindow(display, root, wx, wy, w, h, 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect | CWBackPixel, &attributes);
    }

    // A picture that compresses like a photograph's gradients with a few sharp edges.
    void Paint(Window window, unsigned w, unsigned h, unsigned seed) {
        const int screen = DefaultScreen(display);
        char* pixels = static_cast<char*>(std::malloc(w * h * 4));
        XImage* image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0, pixels, w, h, 32, 0);
        if (!image) return std::free(pixels);
        for (unsigned py = 0; py < h; ++py)
            for (unsigned px = 0; px < w; ++px) {
                const unsigned r = (px * 255 / w + seed * 40) & 0xFF, g = (py * 255 / h + seed * 70) & 0xFF;
                const unsigned b = ((px / 16 + py / 16) % 2) ? 0xC0 : 0x30;
                XPutPixel(image, static_cast<int>(px), static_cast<int>(py), (r << 16) | (g << 8) | b);
            }
        XPutImage(display, window, gc, image, 0, 0, 0, 0, w, h);
        XDestroyImage(image);
    }

    void Build() {
        root = DefaultRootWindow(display);
        gc = XCreateGC(display, root, 0, nullptr);
        XSetWindowBackground(display, root, 0x406080);
        XClearWindow(display, root);
        const int startX[] = {40, 260, 120}, startY[] = {60, 200, 300};
        const int stepX[] = {6, -5, 4}, stepY[] = {3, 4, -3};
        for (int i = 0; i < 3; ++i) {
            x.push_back(startX[i]);
            y.push_back(startY[i]);
            dx.push_back(stepX[i]);
            dy.push_back(stepY[i]);
            pictures.push_back(MakeWindow(startX[i], startY[i], 200, 140, 0));
            XMapWindow(display, pictures.back());
        }
        editor = MakeWindow(380, 40, 240, 120, 0xFFFFFF);
        XMapWindow(display, editor);
        marker = MakeWindow(0, 0, 16, 16, MarkerColour(1));
        XMapRaised(display, marker);
        XSync(display, False);
        for (unsigned i = 0; i < pictures.size(); ++i) Paint(pictures[i], 200, 140, i);
        XSync(display, False);
    }

    void Move(int i) {
        if (x[i] + dx[i] < 0 || x[i] + dx[i] > 440) dx[i] = -dx[i];
        if (y[i] + dy[i] < 20 || y[i] + dy[i] > 340) dy[i] = -dy[i];
        x[i] += dx[i];
        y[i] += dy[i];
        XMoveWindow(display, pictures[i], x[i], y[i]);
        // Without a compositor the newly exposed part of the window is drawn again.
        Paint(pictures[i], 200, 140, static_cast<unsigned>(i));
    }

    void Type(unsigned step) {
        const char c = static_cast<char>('a' + step % 26);
        XSetForeground(display, gc, 0);
        XDrawString(display, editor, gc, 8 + column * 7, 16 + line * 14, &c, 1);
        if (++column == 32) {
            column = 0;
            if (++line == 8) {
                line = 0;
                XClearWindow(display, editor);
            }
        }
    }

    void Play(unsigned step) {
        const unsigned phase = step % 10;
        if (step % 40 == 39) {
            static bool mapped = true;
            mapped ? XUnmapWindow(display, pictures[2]) : XMapWindow(display, pictures[2]);
            if (!mapped) Paint(pictures[2], 200, 140, 2);
            mapped = !mapped;
        } else if (phase < 6) {
            Move(static_cast<int>(step / 10 % 3));
        } else {
            Type(step);
        }
        XRaiseWindow(display, marker);
        XSetWindowBackground(display, marker, MarkerColour(step));
        XClearWindow(display, marker);
        XSync(display, False);
    }
};

void Sleep(long long untilNs) {
    timespec t{static_cast<time_t>(untilNs / 1000000000LL), static_cast<long>(untilNs % 1000000000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
    }
}

bool WaitForLine(const char* word) {
    char buffer[64];
    while (std::fgets(buffer, sizeof buffer, stdin))
        if (std::strncmp(buffer, word, std::strlen(word)) == 0) return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: RemoteDisplayScene STEPS INTERVAL_MS\n");
        return 2;
    }
    const unsigned steps = static_cast<unsigned>(std::atoi(argv[1]));
    const long long interval = std::atoll(argv[2]) * 1000000LL;
    Scene scene{};
    scene.display = XOpenDisplay(nullptr);
    if (!scene.display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    scene.Build();
    std::printf("ready\n");
    std::fflush(stdout);
    if (!WaitForLine("go")) return 1;
    long long next = NowNs();
    for (unsigned step = 2; step <= steps + 1; ++step) {
        next += interval;
        Sleep(next);
        scene.Play(step);
        std::printf("step %u %lld\n", step, NowNs());
    }
    std::printf("done\n");
    std::fflush(stdout);
    WaitForLine("quit");
    XCloseDisplay(scene.display);
    return 0;
}
