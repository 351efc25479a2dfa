// A peer for tests with several processes: it runs one TCP channel, as server or client,
// answers the procedures Echo, Sleep and Fail, and calls the other side on command.
//
//   quolvex_peer --server PORT [timings]       PORT 0: any free port, said as "listening PORT"
//   quolvex_peer --client HOST PORT [timings]
//   timings: --ping-ready MS --ping-connected MS --max-round-trip MS --lost-peer MS
//   --files: serve this process's files to the other side and drive its files (PeerFiles.h)
//   --sync: run the sync engine over the channel, as the application does (PeerSync.h), and
//           the migration engine beside it (PeerMigration.h)
//   --netns NAME: work in the network namespace NAME (from `ip netns add`)
//   --log PATH: write the process log there
//   --no-compression: send payloads as they are, as the channels that discovery makes do
//
// Every start first removes the copies that ended processes left half-written (the
// staging journal). Commands come on stdin, one per line (see PeerShell.h); the end of
// input quits.
#include "PeerChannel.h"
#include "PeerFiles.h"
#include "PeerMigration.h"
#include "PeerOutput.h"
#include "PeerProcedures.h"
#include "PeerShell.h"
#include "PeerStatus.h"
#include "PeerSync.h"

#include "base/CLog.h"
#include "platform/MemoryPolicy.h"
#include "zelviolib/local/records/CAbandonedSteps.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

struct Options {
    bool server = false;
    std::string host;
    DWORD port = 0;
    Peer::Timings timings;
    bool files = false;
    bool sync = false;
    std::string netns;
    std::string log;
    bool compression = true;
    bool valid = false;
};

Options Parse(int argc, char** argv) {
    Options o;
    bool roleGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> DWORD { return i + 1 < argc ? static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 10)) : 0; };
        if (arg == "--server" && i + 1 < argc) {
            o.server = roleGiven = true;
            o.port = value();
        } else if (arg == "--client" && i + 2 < argc) {
            roleGiven = true;
            o.host = argv[++i];
            o.port = value();
        } else if (arg == "--ping-ready") {
            o.timings.pingReady = value();
        } else if (arg == "--ping-connected") {
            o.timings.pingConnected = value();
        } else if (arg == "--max-round-trip") {
            o.timings.maxRoundTrip = value();
        } else if (arg == "--lost-peer") {
            o.timings.lostPeer = value();
        } else if (arg == "--files") {
            o.files = true;
        } else if (arg == "--sync") {
            o.sync = true;
        } else if (arg == "--netns" && i + 1 < argc) {
            o.netns = argv[++i];
        } else if (arg == "--log" && i + 1 < argc) {
            o.log = argv[++i];
        } else if (arg == "--no-compression") {
            o.compression = false;
        } else {
            return o;
        }
    }
    // Both would serve this process's files on the one channel.
    o.valid = roleGiven && (o.server || o.port != 0) && !(o.files && o.sync);
    return o;
}

// The listening port, once the channel's thread has opened the listener.
DWORD WaitForPort(Peer::PeerChannel& channel) {
    for (int i = 0; i < 10000 && channel.ListeningPort() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return channel.ListeningPort();
}

// Moves the process into a network namespace; before any thread exists, so that every
// thread and socket of the peer lives there.
bool EnterNetworkNamespace(const std::string& name) {
    const int fd = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return entered;
}

int Run(const Options& o) {
    if (!o.netns.empty() && !EnterNetworkNamespace(o.netns)) {
        Peer::Say("error netns");
        return 1;
    }
    if (!o.log.empty())
        Base::CLog::Instance().Open(Base::String::FromUtf8(o.log), 0);
    // Like the application, every start removes the copies an ended process left
    // half-written, whatever this one is started to do.
    ZelvioLib::CAbandonedSteps::RemoveAbandoned();
    Base::SmartPtr<Peer::PeerStatus> status = new Peer::PeerStatus();
    Base::SmartPtr<Peer::PeerChannel> channel =
        o.server ? new Peer::PeerChannel(status, o.port, o.timings)
                 : new Peer::PeerChannel(status, Base::String::FromUtf8(o.host), o.port, o.timings);
    if (!o.compression)
        channel->set_CompressionEnabled(0);
    channel->RegisterRPC(u"Echo", new Peer::EchoProcedure());
    channel->RegisterRPC(u"Sleep", new Peer::SleepProcedure());
    channel->RegisterRPC(u"Fail", new Peer::FailProcedure());
    std::unique_ptr<Peer::PeerFiles> files;
    if (o.files)
        files = std::make_unique<Peer::PeerFiles>(channel);
    std::unique_ptr<Peer::PeerSync> sync;
    std::unique_ptr<Peer::PeerMigration> migration;
    if (o.sync) {
        sync = std::make_unique<Peer::PeerSync>(channel);
        migration = std::make_unique<Peer::PeerMigration>(sync->get_Engine());
    }
    if (!channel->Start()) {
        Peer::Say("error start");
        return 1;
    }
    if (o.server) {
        const DWORD port = WaitForPort(*channel);
        if (port == 0) {
            Peer::Say("error listen");
            return 1;
        }
        Peer::Say("listening " + std::to_string(port));
    } else {
        Peer::Say("started");
    }
    Peer::PeerShell shell(channel, status);
    if (files)
        files->AddCommands(shell);
    if (sync)
        sync->AddCommands(shell);
    if (migration)
        migration->AddCommands(shell);
    shell.Run(std::cin);
    migration.reset();
    sync.reset();
    channel->Stop();
    files.reset();
    Peer::Say("bye");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Platform::CMemoryPolicy::KeepCallSizedBlocks();
    const Options options = Parse(argc, argv);
    if (!options.valid) {
        std::cerr << "usage: quolvex_peer --server PORT | --client HOST PORT [--ping-ready MS] [--ping-connected MS]"
                     " [--max-round-trip MS] [--lost-peer MS] [--files | --sync] [--netns NAME] [--log PATH]"
                     " [--no-compression]\n";
        return 2;
    }
    try {
        return Run(options);
    } catch (Base::Exception* e) {
        std::cerr << "error " << e->Message.ToUtf8() << "\n";
        delete e;
    } catch (const std::exception& e) {
        std::cerr << "error " << e.what() << "\n";
    }
    return 1;
}
