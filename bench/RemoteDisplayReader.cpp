// The viewer side of the remote-display benchmark: our client over TCP, polling, saying
// which step of the scene each new picture shows (see RemoteDisplayMarker.h).
//
//   RemoteDisplayReader PORT
//       says "connected", then a "frame N T" line per picture; on SIGTERM or SIGINT says "frames F"
//       (the polls that changed the picture) and ends.
#include "RemoteDisplayMarker.h"

#include "base/CTypedCallback.h"
#include "client/SimpleRemoteClient.h"
#include "transportsex/TcpChannel.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace RemoteDisplay;

namespace {

std::atomic<bool> stopping{false};

// The view's share of the work: a private copy of the state on every change, as the
// remote view draws it, and the marker read from it.
struct MarkerCallback : CDisplayUpdateCallback {
    CSimpleRemoteClient* client = nullptr;
    RemoteDisplayBench::FrameLog log;
    void OnDisplayUpdate() override {
        auto state = client->GetDisplayState();
        auto image = state ? state->GetFirstMonitorImage() : nullptr;
        if (!image || image->get_BitsPerPixel() != 16) return;
        std::uint16_t pixel;
        std::memcpy(&pixel,
                    image->get_Buffer()->get_Data() + RemoteDisplayBench::kMarkerY * image->GetStride() +
                        RemoteDisplayBench::kMarkerX * 2,
                    2);
        log.OnFrame(pixel);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: RemoteDisplayReader PORT\n");
        return 2;
    }
    std::signal(SIGTERM, [](int) { stopping = true; });
    std::signal(SIGINT, [](int) { stopping = true; });
    Base::SmartPtr<Transports::CTcpChannel> channel = new Transports::CTcpChannel(
        new Base::CTypedCallback<Transports::ChannelStatus>(), u"127.0.0.1", static_cast<DWORD>(std::atoi(argv[1])));
    channel->Start();
    for (int i = 0; i < 2000 && !channel->IsConnected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!channel->IsConnected()) {
        std::printf("error connect\n");
        return 1;
    }
    std::printf("connected\n");
    std::fflush(stdout);
    Base::SmartPtr<CSimpleRemoteClient> client(new CSimpleRemoteClient());
    client->Initialize(channel.get());
    Base::SmartPtr<MarkerCallback> callback(new MarkerCallback());
    callback->client = client.get();
    client->StartPollingForChanges(callback.get());
    while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    client->Close();
    std::printf("frames %lu\n", callback->log.Frames());
    channel->Stop();
    return 0;
}
