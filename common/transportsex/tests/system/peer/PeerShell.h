#pragma once
// The command loop of the test peer: one command per input line, one answer line per
// command on stdout (status reports and procedure calls are said in between, each on a
// line of its own). New commands are added to the table in the constructor.
#include "PeerChannel.h"
#include "PeerStatus.h"

#include <functional>
#include <istream>
#include <map>
#include <string>
#include <vector>

namespace Peer {

class PeerShell {
public:
    PeerShell(Base::SmartPtr<PeerChannel> channel, Base::SmartPtr<PeerStatus> status);

    // Runs commands until "quit" or the end of the input.
    void Run(std::istream& in);
    // Adds a command (or replaces one of the same name), for the optional parts of the peer.
    void AddCommand(const std::string& name, std::function<void(const std::vector<std::string>&)> command) {
        commands_[name] = std::move(command);
    }

private:
    using Args = std::vector<std::string>;
    using Command = std::function<void(const Args&)>;

    // wait-connected MS / wait-disconnected MS: "connected" / "disconnected" or "timeout".
    void WaitConnected(const Args& args, bool connected);
    // echo SIZE [TIMEOUT]: "echo SIZE ok", or "failed" / "corrupt".
    void Echo(const Args& args);
    // sleep MS [TIMEOUT]: calls the peer's Sleep; "sleep ok" or "sleep failed".
    void Sleep(const Args& args);
    // fail: calls the peer's Fail, whose empty answer fails the call: "fail failed"
    // ("fail answered" would mean the failure went unnoticed).
    void Fail(const Args& args);
    // stats: the channel's counters.
    void Stats(const Args& args);

    static unsigned Number(const Args& args, std::size_t index, unsigned fallback);

    Base::SmartPtr<PeerChannel> channel_;
    Base::SmartPtr<PeerStatus> status_;
    std::map<std::string, Command> commands_;
    bool quit_ = false;
};

} // namespace Peer
