// The captured side as a process of its own: the remote-display server on a TCP server
// channel, serving the X display that DISPLAY names.
//
//   quolvex_rd_serve [--port P] [--closed]
//       says "port N" once it listens (P = 0, the default, lets the system pick), then
//       opens the session unless --closed is given and says "session open" or
//       "session closed". Commands on stdin, one answer line each:
//       "open" -> "open 1|0"; "close" -> "close 1|0"; "quit" (or the end of stdin).
#include "base/CTypedCallback.h"
#include "server/SimpleRemoteServer.h"

#include "LoopbackSupport.h"
#include "RunGuarded.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

using ServerChannel = RemoteDisplayServerTest::TestTcpChannel;

void Say(const std::string& line) { std::cout << line << std::endl; }

int Serve(DWORD port, bool open) {
    Base::SmartPtr<ServerChannel> channel =
        new ServerChannel(new Base::CTypedCallback<Transports::ChannelStatus>(), port);
    Base::SmartPtr<RemoteDisplay::CSimpleRemoteServer> server(new RemoteDisplay::CSimpleRemoteServer());
    if (!server->Initialize(channel.get()) || !channel->Start()) {
        Say("error start");
        return 1;
    }
    RemoteDisplayServerTest::Eventually([&] { return channel->ListeningPort() != 0; });
    Say("port " + std::to_string(channel->ListeningPort()));
    if (open) Say(server->StartSession(0) ? "session open" : "session failed");
    else Say("session closed");
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "open") Say("open " + std::to_string(server->StartSession(0)));
        else if (line == "close") Say("close " + std::to_string(server->CloseSession()));
        else if (line == "quit") break;
    }
    server->Stop();
    channel->Stop();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    DWORD port = 0;
    bool open = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) port = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 10));
        else if (std::strcmp(argv[i], "--closed") == 0) open = false;
        else {
            std::cerr << "usage: quolvex_rd_serve [--port P] [--closed]\n";
            return 2;
        }
    }
    return RemoteDisplaySystemTest::RunGuarded([&] { return Serve(port, open); });
}
