#pragma once
// The step marker of the remote-display benchmark: the scene paints a 16 x 16 square at
// the top left corner in a colour that encodes the step's number; a viewer reads the step
// back from one RGB565 pixel of that square.
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace RemoteDisplayBench {

constexpr int kMarkerX = 4, kMarkerY = 4;

// A 24-bit colour whose RGB565 form, read as a number, is the step: the low five bits in
// red, the next six in green, the next five in blue.
inline unsigned long MarkerColour(unsigned step) {
    return ((step & 0x1Fu) << 19) | (((step >> 5) & 0x3Fu) << 10) | (((step >> 11) & 0x1Fu) << 3);
}

inline unsigned StepOfPixel(std::uint16_t pixel) {
    return (pixel >> 11) | (((pixel >> 5) & 0x3Fu) << 5) | ((pixel & 0x1Fu) << 11);
}

inline long long NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// What a viewer says for each picture it receives: "frame N T", the step it shows and
// the time it arrived (CLOCK_MONOTONIC, ns).
class FrameLog {
public:
    void OnFrame(std::uint16_t markerPixel) {
        ++frames_;
        std::printf("frame %u %lld\n", StepOfPixel(markerPixel), NowNs());
        std::fflush(stdout);
    }
    unsigned long Frames() const { return frames_; }

private:
    unsigned long frames_ = 0;
};

} // namespace RemoteDisplayBench
