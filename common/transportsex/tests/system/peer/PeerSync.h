#pragma once
// The sync-engine part of the test peer (option --sync): the peer runs the sync engine
// the way the application does. The engine is started up before the channel, takes
// the channel over (serving this process's files to the other side) and answers the
// other side's connection test ("TEST_Echo"); commands set its items and settings and
// run a synchronisation or the connection test against the other side.
//
// Commands, each answered by one line that starts with the command's name:
//   sync-items              "sync-items COUNT" and per item " on|off:LOCAL:REMOTE"
//   sync-enable INDEX|all 0|1   "sync-enable ok"
//   sync-add LOCAL REMOTE   adds an item of the user's: "sync-add ok COUNT"
//   sync-direction 1|2|3    "sync-direction ok"
//   sync-rule RULE          the conflict rule (0 to 5): "sync-rule ok"
//   sync-log PATH           where the synchronisation log goes: "sync-log ok"
//   sync-run [cancel-at PERMILLE] [say-at PERMILLE]
//       one synchronisation: "sync-run result R code C log PATH|- sent N received N
//       send-failures N receive-failures N" (R the task's result, C the result code).
//       say-at says "sync-at PERMILLE" once the copies have come that far; cancel-at
//       cancels the run there.
//   sync-test [cancel-at K] [say-at K]
//       the connection test: "sync-test result R code C"; say-at says "sync-at K" and
//       cancel-at cancels when test K begins.
// Texts contain no spaces.
#include "PeerChannel.h"
#include "PeerShell.h"

#include "zelviolib/sync/CSyncEngine.h"

#include <string>
#include <vector>

namespace Peer {

class PeerSync {
public:
    // Starts the engine up and hands it the channel, which must not be started yet.
    // Says "sync-init failed" when the start-up fails.
    explicit PeerSync(Base::SmartPtr<PeerChannel> channel);
    // Shuts the engine down, which releases (and stops) the channel.
    ~PeerSync();
    PeerSync(const PeerSync&) = delete;
    PeerSync& operator=(const PeerSync&) = delete;

    void AddCommands(PeerShell& shell);
    // The engine, for the migration engine that works beside it.
    Base::SmartPtr<ZelvioLib::CSyncEngine> get_Engine() const { return engine_; }

private:
    using Args = std::vector<std::string>;

    void Items();
    void Enable(const Args& args);
    void Add(const Args& args);
    void Run(const Args& args, bool connectionTest);

    Base::SmartPtr<ZelvioLib::CSyncEngine> engine_;
};

} // namespace Peer
