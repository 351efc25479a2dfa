// The viewer as a process of its own: the remote-display client on a TCP client channel
// to a captured side, polling on its own thread.
//
//   quolvex_rd_view --port P [--host H]
//       connects (says "connected", or "error connect" after 20 s) and starts polling.
//       Commands on stdin, one answer line each:
//       "dump PATH"      writes the first monitor image of the held state to PATH as
//                        "RDIMG <width> <height> <depth> <stride>\n" and the rows as held;
//                        -> "dump W H DEPTH", or "dump none" without a state
//       "refresh"        a full state now -> "refresh W H" | "refresh none"
//       "changes K"      stops polling, asks for the changes K times itself, polls again;
//                        -> "changes answered=A empty=E bytes=B": answers that held a
//                        change set, how many of those were empty, bytes received for them
//       "updates"        -> "updates N": polls that changed the state or failed so far
//       "mouse X Y"      moves the pointer; "click X Y" a left click there
//       "key VK"         the key of that virtual-key code (decimal), down and up
//       "reconnect P"    a new channel to port P and a new client; -> "connected" | "error connect"
//       "quit"
#include "base/CTypedCallback.h"
#include "client/SimpleRemoteClient.h"
#include "remotedisplay/KeyboardInputEvent.h"
#include "remotedisplay/MouseInputEvent.h"
#include "transportsex/TcpChannel.h"

#include "RunGuarded.h"
#include "ViewerOptions.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

using namespace RemoteDisplay;

namespace {

void Say(const std::string& line) { std::cout << line << std::endl; }

struct CountingCallback : CDisplayUpdateCallback {
    std::atomic<unsigned> updates{0};
    void OnDisplayUpdate() override { ++updates; }
};

class Viewer {
public:
    explicit Viewer(std::string host) : host_(std::move(host)) {}
    ~Viewer() { Disconnect(); }

    bool Connect(DWORD port) {
        Disconnect();
        channel_ = new Transports::CTcpChannel(new Base::CTypedCallback<Transports::ChannelStatus>(),
                                               Base::String::FromUtf8(host_), port);
        channel_->Start();
        for (int i = 0; i < 2000 && !channel_->IsConnected(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!channel_->IsConnected()) return false;
        client_ = new CSimpleRemoteClient();
        client_->Initialize(channel_.get());
        client_->StartPollingForChanges(callback_.get());
        return true;
    }

    void Disconnect() {
        if (client_) client_->Close();
        if (channel_) channel_->Stop();
        client_ = nullptr;
        channel_ = nullptr;
    }

    void Dump(const std::string& path) {
        auto state = client_ ? client_->GetDisplayState() : nullptr;
        auto image = state ? state->GetFirstMonitorImage() : nullptr;
        if (!image) return Say("dump none");
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return Say("dump none");
        std::fprintf(file, "RDIMG %u %u %u %u\n", image->get_Width(), image->get_Height(), image->get_BitsPerPixel(),
                     image->GetStride());
        std::fwrite(image->get_Buffer()->get_Data(), 1, image->get_Buffer()->get_Length(), file);
        std::fclose(file);
        Say("dump " + std::to_string(image->get_Width()) + " " + std::to_string(image->get_Height()) + " " +
            std::to_string(image->get_BitsPerPixel()));
    }

    void Refresh() {
        auto state = client_ ? client_->RefreshDisplayState() : nullptr;
        auto image = state ? state->GetFirstMonitorImage() : nullptr;
        Say(image ? "refresh " + std::to_string(image->get_Width()) + " " + std::to_string(image->get_Height())
                  : std::string("refresh none"));
    }

    // The change sets as the captured side answers them, without the polling task in
    // between: the task is stopped for the count and started again after it.
    void Changes(int count) {
        if (!client_) return Say("changes answered=0 empty=0 bytes=0");
        client_->StopPollingForChanges();
        const auto before = client_->GetChannelStatistics().BytesReceived;
        int answered = 0, empty = 0;
        for (int i = 0; i < count; ++i) {
            auto changes = client_->GetWindowClient()->GetDisplayStateChanges(CSimpleRemoteClient::kColorDepth, 0);
            if (!changes) continue;
            ++answered;
            if (changes->IsEmpty()) ++empty;
        }
        const auto bytes = client_->GetChannelStatistics().BytesReceived - before;
        client_->StartPollingForChanges(callback_.get());
        Say("changes answered=" + std::to_string(answered) + " empty=" + std::to_string(empty) +
            " bytes=" + std::to_string(bytes));
    }

    void Send(Base::SmartPtr<CInputEvent> event) {
        if (client_) client_->SendInputEvent(event);
    }

    unsigned Updates() const { return callback_->updates.load(); }

private:
    std::string host_;
    Base::SmartPtr<CountingCallback> callback_{new CountingCallback()};
    Base::SmartPtr<Transports::CTcpChannel> channel_;
    Base::SmartPtr<CSimpleRemoteClient> client_;
};

void Run(Viewer& viewer, const std::string& line) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    long a = 0, b = 0;
    std::string path;
    if (command == "dump" && words >> path) viewer.Dump(path);
    else if (command == "refresh") viewer.Refresh();
    else if (command == "changes" && words >> a) viewer.Changes(static_cast<int>(a));
    else if (command == "updates") Say("updates " + std::to_string(viewer.Updates()));
    else if (command == "mouse" && words >> a >> b) {
        viewer.Send(new CMouseInputEvent(MouseEventType::Move, a, b, 0));
        Say("mouse sent");
    } else if (command == "click" && words >> a >> b) {
        for (auto type : {MouseEventType::Move, MouseEventType::LeftDown, MouseEventType::LeftUp})
            viewer.Send(new CMouseInputEvent(type, a, b, 0));
        Say("click sent");
    } else if (command == "key" && words >> a) {
        viewer.Send(new CKeyboardInputEvent(KeyboardEventType::KeyDown, static_cast<WORD>(a)));
        viewer.Send(new CKeyboardInputEvent(KeyboardEventType::KeyUp, static_cast<WORD>(a)));
        Say("key sent");
    } else if (command == "reconnect" && words >> a)
        Say(viewer.Connect(static_cast<DWORD>(a)) ? "connected" : "error connect");
    else Say("error command");
}

} // namespace

int main(int argc, char** argv) {
    const RemoteDisplaySystemTest::ViewerOptions options = RemoteDisplaySystemTest::ReadViewerOptions(argc, argv);
    const DWORD port = options.port;
    const std::string host = options.host;
    if (port == 0) {
        std::cerr << "usage: quolvex_rd_view --port P [--host H]\n";
        return 2;
    }
    return RemoteDisplaySystemTest::RunGuarded([&] {
        Viewer viewer(host);
        Say(viewer.Connect(port) ? "connected" : "error connect");
        for (std::string line; std::getline(std::cin, line) && line != "quit";) Run(viewer, line);
        return 0;
    });
}
