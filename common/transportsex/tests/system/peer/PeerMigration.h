#pragma once
// The migration part of the test peer (with --sync): as in the application, a
// migration engine works beside the sync engine, on the channel and the two systems
// the sync engine built. Commands drive it as the migration pages do.
//
// Commands, each answered by one line that starts with the command's name:
//   migrate-direction 1|2     1: this is the old PC, 2: the new one: "migrate-direction ok"
//   migrate-scan              "migrate-scan result R tasks N"
//   migrate-tasks             "migrate-tasks N" and per task " [on|off]ID", '|' between tasks
//   migrate-check 0|1 ID      (the rest of the line is the id): "migrate-check ok N", N tasks changed
//   migrate-add SOURCE DEST   a folder the user adds: "migrate-add ok" or "migrate-add refused"
//   migrate-rule RULE         the conflict rule (0 to 5): "migrate-rule ok"
//   migrate-log PATH          where the transfer log goes: "migrate-log ok"
//   migrate-run [say-at PERMILLE] [cancel-at PERMILLE]
//       one migration: "migrate-run result R code C log PATH|- copied N failures N"; say-at
//       says "migrate-at PERMILLE" once the copies have come that far.
// Paths contain no spaces.
#include "PeerShell.h"

#include "migration/CMigrationEngine.h"
#include "zelviolib/sync/CSyncEngine.h"

#include <string>
#include <vector>

namespace Peer {

class PeerMigration {
public:
    // Hands the new engine the sync engine's channel and systems; says
    // "migrate-init failed" when it refuses them.
    explicit PeerMigration(Base::SmartPtr<ZelvioLib::CSyncEngine> syncEngine);
    ~PeerMigration();
    PeerMigration(const PeerMigration&) = delete;
    PeerMigration& operator=(const PeerMigration&) = delete;

    void AddCommands(PeerShell& shell);

private:
    using Args = std::vector<std::string>;

    void Scan();
    void Tasks();
    void Check(const Args& args);
    void Add(const Args& args);
    void Run(const Args& args);

    Base::SmartPtr<ZelvioLib::CMigrationEngine> engine_;
};

} // namespace Peer
