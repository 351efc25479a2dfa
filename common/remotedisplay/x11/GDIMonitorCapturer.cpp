/*
 * Copies rectangles of the root window into 32-bit images with pixels of the form 0x00RRGGBB.
 * Initialize sets up one shared memory segment the size of the monitor, which later captures
 * reuse; where the server cannot share memory, each capture fetches its pixels over the connection
 * instead. X errors are caught by a handler installed just around the requests. That handler and
 * gLastError belong to the whole process, not to one capturer.
 */
#include "x11/GDIMonitorCapturer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <cstring>

namespace RemoteDisplay {

namespace {

// A failed request (a rectangle off the screen) must fail the capture, not end the
// process through Xlib's default handler.
std::atomic<int> gLastError{0};
int RecordError(Display*, XErrorEvent* error) {
    gLastError = error->error_code;
    return 0;
}

// Position of the lowest set bit: 0xFF00 gives 8. The test for zero keeps an empty mask from
// looping forever.
unsigned Shift(unsigned long mask) {
    unsigned shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// A colour channel of a pixel scaled to 8 bits.
DWORD Channel(unsigned long pixel, unsigned long mask) {
    // Without this, an empty mask would make max zero and the division below would fail.
    if (mask == 0) return 0;
    // With the 5-bit mask 0xF800 the shift is 11 and max is 31, so a channel value of 31 becomes
    // 255 and 16 becomes 16 * 255 / 31 = 131.
    const unsigned long max = mask >> Shift(mask);
    return static_cast<DWORD>(((pixel & mask) >> Shift(mask)) * 255 / max);
}

void CopyPixels(XImage* image, unsigned char* out, unsigned stride) {
    // True when the server's pixels already have the output layout, so whole words can be copied;
    // other formats go through the much slower XGetPixel.
    const bool native = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
                        image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
    for (int y = 0; y < image->height; ++y) {
        auto* row = reinterpret_cast<DWORD*>(out + static_cast<std::size_t>(y) * stride);
        if (native) {
            const auto* in = reinterpret_cast<const DWORD*>(image->data + static_cast<std::size_t>(y) * image->bytes_per_line);
            // The top byte holds no colour and its content is not defined; clearing it keeps equal
            // colours equal when frames are XORed.
            for (int x = 0; x < image->width; ++x) row[x] = in[x] & 0x00FFFFFF;
            continue;
        }
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            row[x] = (Channel(pixel, image->red_mask) << 16) | (Channel(pixel, image->green_mask) << 8) |
                     Channel(pixel, image->blue_mask);
        }
    }
}

} // namespace

// A non-null segment_ marks the capturer as initialized, while attached alone decides whether
// shared memory is used. After a failed attach the struct stays, with image and shmaddr null.
struct CGDIMonitorCapturer::Segment {
    XImage* image = nullptr;
    XShmSegmentInfo info{};
    bool attached = false;
};

CGDIMonitorCapturer::CGDIMonitorCapturer() = default;

CGDIMonitorCapturer::~CGDIMonitorCapturer() {
    if (!segment_) return;
    Display* x = display_->get();
    // The server has to let go of the segment first, and XSync waits until it has; only then is
    // the memory unmapped here.
    if (segment_->attached) {
        XShmDetach(x, &segment_->info);
        XSync(x, False);
    }
    if (segment_->image != nullptr) XDestroyImage(segment_->image);
    if (segment_->info.shmaddr != nullptr) shmdt(segment_->info.shmaddr);
}

// Returns 0 for a second call, a null display or an empty rectangle. Failing to get shared memory
// still returns 1, since CaptureArea can work without it.
int CGDIMonitorCapturer::Initialize(int number, Base::SmartPtr<CX11Display> display, const RECT& rect) {
    if (segment_ || !display || rect.right <= rect.left || rect.bottom <= rect.top) return 0;
    number_ = number;
    display_ = display;
    rect_ = rect;
    segment_.reset(new Segment);
    Display* x = display->get();
    if (!XShmQueryExtension(x)) return 1;
    const int screen = DefaultScreen(x);
    Segment& s = *segment_;
    s.image = XShmCreateImage(x, DefaultVisual(x, screen), static_cast<unsigned>(DefaultDepth(x, screen)), ZPixmap,
                              nullptr, &s.info, static_cast<unsigned>(rect.right - rect.left),
                              static_cast<unsigned>(rect.bottom - rect.top));
    if (s.image == nullptr) return 1;
    // Sized by the row length Xlib chose, padding included: 1920 x 1080 at 7680 bytes a row takes
    // 8294400 bytes.
    s.info.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(s.image->bytes_per_line) * s.image->height,
                          IPC_CREAT | 0600);
    if (s.info.shmid >= 0) {
        void* address = shmat(s.info.shmid, nullptr, 0);
        // shmat reports failure as -1, not null; turning it into null lets the later checks test
        // for one value.
        s.info.shmaddr = s.image->data = address != reinterpret_cast<void*>(-1) ? static_cast<char*>(address) : nullptr;
        s.info.readOnly = False;
        if (s.info.shmaddr != nullptr) {
            gLastError = 0;
            XErrorHandler previous = XSetErrorHandler(RecordError);
            XShmAttach(x, &s.info);
            // XShmAttach has no reply, so a refusal shows up only after a round trip. The sync
            // must come before the old handler returns and before gLastError is read.
            XSync(x, False);
            XSetErrorHandler(previous);
            s.attached = gLastError == 0;
        }
        // Marked for removal at once: the segment goes away with its last user, even after a crash.
        shmctl(s.info.shmid, IPC_RMID, nullptr);
    }
    if (!s.attached) {
        if (s.info.shmaddr != nullptr) shmdt(s.info.shmaddr);
        s.info.shmaddr = nullptr;
        // The mapping is already gone, so the header must not keep pointing at it when it is
        // destroyed.
        s.image->data = nullptr;
        XDestroyImage(s.image);
        s.image = nullptr;
    }
    return 1;
}

Base::SmartPtr<CBitmapImage> CGDIMonitorCapturer::Capture() {
    // Right and bottom are inclusive: a monitor 1920 wide is captured from 0 to 1919.
    return CaptureArea(0, 0, rect_.right - rect_.left - 1, rect_.bottom - rect_.top - 1);
}

// Coordinates are relative to the monitor with both ends included, so 100 to 199 is 100 pixels
// wide. Adding rect_ turns them into root coordinates: left 10 on a monitor starting at 1920 reads
// from 1930. An area reaching past the monitor is refused, which also keeps it within the segment.
Base::SmartPtr<CBitmapImage> CGDIMonitorCapturer::CaptureArea(LONG left, LONG top, LONG right, LONG bottom) {
    if (!segment_ || left < 0 || top < 0 || right < left || bottom < top || right >= rect_.right - rect_.left ||
        bottom >= rect_.bottom - rect_.top)
        return nullptr;
    Display* x = display_->get();
    const unsigned width = static_cast<unsigned>(right - left + 1);
    const unsigned height = static_cast<unsigned>(bottom - top + 1);
    gLastError = 0;
    XErrorHandler previous = XSetErrorHandler(RecordError);
    XImage* frame = nullptr;
    bool shared = false;
    if (segment_->attached) {
        // An image header of the area's size over the start of the segment, which holds
        // the whole monitor; destroying a shared image frees the header only.
        const int screen = DefaultScreen(x);
        frame = XShmCreateImage(x, DefaultVisual(x, screen), static_cast<unsigned>(DefaultDepth(x, screen)), ZPixmap,
                                segment_->info.shmaddr, &segment_->info, width, height);
        shared = frame != nullptr;
        if (frame && !XShmGetImage(x, DefaultRootWindow(x), frame, rect_.left + left, rect_.top + top, AllPlanes)) {
            XDestroyImage(frame);
            frame = nullptr;
        }
    } else {
        frame = XGetImage(x, DefaultRootWindow(x), rect_.left + left, rect_.top + top, width, height, AllPlanes, ZPixmap);
    }
    // Both requests wait for their reply, and an error comes back in its place: it has
    // reached the handler by now without a further round trip.
    XSetErrorHandler(previous);
    Base::SmartPtr<CBitmapImage> result;
    if (frame != nullptr && gLastError == 0) {
        const ULONGLONG size = CBitmapImage::GetBufferSize(width, height, 32);
        Base::SmartPtr<Base::ByteArray> buffer(new Base::ByteArray(static_cast<unsigned>(size)));
        CopyPixels(frame, buffer->get_Data(), static_cast<unsigned>(CBitmapImage::GetStride(width, 32)));
        result = new CBitmapImage(width, height, 32, buffer);
    }
    if (frame != nullptr) {
        // Shared pixels belong to segment_ and are needed by the next capture, so they are
        // unhooked first. Pixels from XGetImage belong to the frame and are freed with it.
        if (shared) frame->data = nullptr;
        XDestroyImage(frame);
    }
    return result;
}

} // namespace RemoteDisplay
