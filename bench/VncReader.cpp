// The viewer side of the remote-display benchmark against a VNC server: a libvncclient
// client asking for 16-bit RGB565 pixels, saying which step of the scene each finished
// framebuffer update shows (see RemoteDisplayMarker.h).
//
//   VncReader PORT
//       says "connected", then a "frame N T" line per picture; on SIGTERM or SIGINT says "frames F"
//       (the framebuffer updates received) and ends.
#include "RemoteDisplayMarker.h"

#include <rfb/rfbclient.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> stopping{false};
RemoteDisplayBench::FrameLog frameLog;

void Quiet(const char*, ...) {}

void OnFinishedUpdate(rfbClient* client) {
    std::uint16_t pixel;
    std::memcpy(&pixel,
                client->frameBuffer + (RemoteDisplayBench::kMarkerY * client->width + RemoteDisplayBench::kMarkerX) * 2,
                2);
    frameLog.OnFrame(pixel);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: VncReader PORT\n");
        return 2;
    }
    std::signal(SIGTERM, [](int) { stopping = true; });
    std::signal(SIGINT, [](int) { stopping = true; });
    rfbClientLog = rfbClientErr = Quiet;
    rfbClient* client = rfbGetClient(5, 3, 2);
    client->format.depth = 16;
    client->format.redMax = 31;
    client->format.greenMax = 63;
    client->format.blueMax = 31;
    client->format.redShift = 11;
    client->format.greenShift = 5;
    client->format.blueShift = 0;
    client->FinishedFrameBufferUpdate = OnFinishedUpdate;
    client->serverHost = strdup("127.0.0.1");
    client->serverPort = std::atoi(argv[1]);
    if (!rfbInitClient(client, nullptr, nullptr)) {
        std::printf("error connect\n");
        return 1;
    }
    std::printf("connected\n");
    std::fflush(stdout);
    while (!stopping) {
        const int ready = WaitForMessage(client, 20000);
        if (ready < 0 || (ready > 0 && !HandleRFBServerMessage(client))) break;
    }
    std::printf("frames %lu\n", frameLog.Frames());
    rfbClientCleanup(client);
    return 0;
}
