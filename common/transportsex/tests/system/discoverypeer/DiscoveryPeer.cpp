// A peer for the discovery tests: one broadcast channel in a process of its own, in a
// network namespace of the test's when asked; or an intruder that connects to a
// discovered server and tells whether it was let in.
//
//   quolvex_discovery_peer [--netns NAME] --tcp-port P --udp-port U --broadcast ADDRESS --log FILE
//       says "id N" (its random id) and "started"; then the status lines; answers Echo.
//       Commands on stdin: "echo SIZE" -> "echo SIZE ok" | "echo SIZE failed"; "quit".
//   quolvex_discovery_peer [--netns NAME] --intrude HOST PORT --from ADDRESS
//       says "intruder connected", then "intruder closed" when the server hangs up
//       within 20 s, else "intruder kept"; or "intruder cannot connect".
#include "base/CLog.h"
#include "transportsex/BroadcastTcpChannel.h"

#include "PeerOutput.h"
#include "PeerProcedures.h"
#include "PeerStatus.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Options {
    std::string netns;
    unsigned tcpPort = 0;
    unsigned udpPort = 0;
    std::string broadcast;
    std::string log;
    std::string intrudeHost;
    unsigned intrudePort = 0;
    std::string from;
};

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (arg == "--netns")
            o.netns = next();
        else if (arg == "--tcp-port")
            o.tcpPort = static_cast<unsigned>(std::strtoul(next().c_str(), nullptr, 10));
        else if (arg == "--udp-port")
            o.udpPort = static_cast<unsigned>(std::strtoul(next().c_str(), nullptr, 10));
        else if (arg == "--broadcast")
            o.broadcast = next();
        else if (arg == "--log")
            o.log = next();
        else if (arg == "--intrude") {
            o.intrudeHost = next();
            o.intrudePort = static_cast<unsigned>(std::strtoul(next().c_str(), nullptr, 10));
        } else if (arg == "--from")
            o.from = next();
        else
            return false;
    }
    return !o.intrudeHost.empty() ? o.intrudePort != 0 && !o.from.empty()
                                  : o.tcpPort != 0 && o.udpPort != 0 && !o.broadcast.empty() && !o.log.empty();
}

// Moves the process into the named network namespace (made by `ip netns add`).
bool EnterNetns(const std::string& name) {
    const std::string path = "/run/netns/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return entered;
}

int Intrude(const Options& o) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(o.intrudePort));
    if (::inet_pton(AF_INET, o.from.c_str(), &from.sin_addr) != 1 || ::inet_pton(AF_INET, o.intrudeHost.c_str(), &to.sin_addr) != 1)
        return 2;
    int fd = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fd < 0 && std::chrono::steady_clock::now() < end) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd);
            fd = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (fd < 0) {
        Peer::Say("intruder cannot connect");
        return 1;
    }
    Peer::Say("intruder connected");
    pollfd p{fd, POLLIN, 0};
    char byte;
    const bool closed = ::poll(&p, 1, 20000) == 1 && ::recv(fd, &byte, 1, 0) <= 0;
    Peer::Say(closed ? "intruder closed" : "intruder kept");
    ::close(fd);
    return 0;
}

void Echo(Transports::CCommunicationChannel& channel, const std::string& size) {
    const unsigned n = static_cast<unsigned>(std::strtoul(size.c_str(), nullptr, 10));
    Base::SmartPtr<Base::ByteArray> input = new Base::ByteArray(n);
    for (unsigned i = 0; i < n; ++i) input->get_Data()[i] = static_cast<unsigned char>(i * 7 + 1);
    Base::SmartPtr<Base::ByteArray> output;
    const bool ok = channel.MakeRemoteCall(u"Echo", input, output, 20000) && output->get_Length() == n &&
                    std::equal(input->get_Data(), input->get_Data() + n, output->get_Data());
    Peer::Say("echo " + size + (ok ? " ok" : " failed"));
}

int Discover(const Options& o) {
    if (!Base::CLog::Instance().Open(Base::String::FromUtf8(o.log), 0)) {
        Peer::Say("error log");
        return 1;
    }
    Base::SmartPtr<Peer::PeerStatus> status = new Peer::PeerStatus();
    Base::SmartPtr<Transports::CBroadcastTcpChannel> channel =
        new Transports::CBroadcastTcpChannel(status, o.tcpPort, o.udpPort, Base::String::FromUtf8(o.broadcast));
    channel->RegisterRPC(u"Echo", new Peer::EchoProcedure());
    Peer::Say("id " + std::to_string(channel->GetRandomId()));
    channel->Start();
    Peer::Say("started");
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream words(line);
        std::string command, argument;
        words >> command >> argument;
        if (command == "echo")
            Echo(*channel, argument);
        else if (command == "quit")
            break;
    }
    channel->Stop();
    Peer::Say("bye");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        std::cerr << "usage: quolvex_discovery_peer [--netns NAME] (--tcp-port P --udp-port U --broadcast ADDRESS"
                     " --log FILE | --intrude HOST PORT --from ADDRESS)\n";
        return 2;
    }
    if (!options.netns.empty() && !EnterNetns(options.netns)) {
        Peer::Say("error netns");
        return 1;
    }
    try {
        return options.intrudeHost.empty() ? Discover(options) : Intrude(options);
    } catch (Base::Exception* e) {
        std::cerr << "error " << e->Message.ToUtf8() << "\n";
        delete e;
    } catch (const std::exception& e) {
        std::cerr << "error " << e.what() << "\n";
    }
    return 1;
}
