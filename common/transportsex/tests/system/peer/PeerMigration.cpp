/*
 * Runs a migration engine from text commands, on the channel and systems that a sync engine
 * already built. The constructor hands these over, the commands set direction, rule and log path,
 * and scan and run each start one of the engine's tasks and wait for it. That wait blocks the
 * shell's thread, so no other command is read while a task works. Exceptions are not caught here
 * but by the shell's loop.
 */
#include "PeerMigration.h"

#include "PeerMarkedProgress.h"
#include "PeerOutput.h"

#include "migration/CDataFoldersAgent.h"
#include "migration/CMigrationAsyncTask.h"
#include "migration/CScanAsyncTask.h"
#include "zelviolib/local/CLocalSystem.h"
#include "zelviolib/remote/CRemoteSystem.h"
#include "zelviolib/remote/CRemoteSystemServer.h"

namespace Peer {

namespace {

Base::String Text(const std::string& utf8) { return Base::String::FromUtf8(utf8); }

} // namespace

PeerMigration::PeerMigration(Base::SmartPtr<ZelvioLib::CSyncEngine> syncEngine)
    : engine_(Base::MakeSmart<ZelvioLib::CMigrationEngine>()) {
    engine_->set_Initialized(1);
    engine_->set_ConflictResolution(ZelvioLib::ConflictResolution::DoNothing);
    // The null check comes first, so UseTransport is never asked without a channel. Either failure
    // only says a line; the object is still built and its commands can still be added.
    if (syncEngine->get_Channel().IsNull() ||
        engine_->UseTransport(syncEngine->get_Channel(), syncEngine->get_LocalSystem(), syncEngine->get_RemoteSystem(),
                              syncEngine->get_RemoteSystemServer()) == 0)
        Say("migrate-init failed");
}

PeerMigration::~PeerMigration() {
    // Both tasks are cancelled and waited for before the engine is marked uninitialized, so
    // neither is still working when that happens.
    engine_->get_ScanTask()->CancelAndWait();
    engine_->get_MigrationTask()->CancelAndWait();
    engine_->set_Initialized(0);
}

void PeerMigration::AddCommands(PeerShell& shell) {
    shell.AddCommand("migrate-direction", [this](const Args& a) {
        engine_->set_Direction(std::stoi(a.at(1)));
        Say("migrate-direction ok");
    });
    shell.AddCommand("migrate-scan", [this](const Args&) { Scan(); });
    shell.AddCommand("migrate-tasks", [this](const Args&) { Tasks(); });
    shell.AddCommand("migrate-check", [this](const Args& a) { Check(a); });
    shell.AddCommand("migrate-add", [this](const Args& a) { Add(a); });
    shell.AddCommand("migrate-rule", [this](const Args& a) {
        engine_->set_ConflictResolution(static_cast<ZelvioLib::ConflictResolution>(std::stoi(a.at(1))));
        Say("migrate-rule ok");
    });
    shell.AddCommand("migrate-log", [this](const Args& a) {
        engine_->set_LogPath(Text(a.at(1)));
        Say("migrate-log ok");
    });
    shell.AddCommand("migrate-run", [this](const Args& a) { Run(a); });
}

void PeerMigration::Scan() {
    auto task = engine_->get_ScanTask();
    int result = 0;
    if (task->Start(nullptr) == 0) {
        Say("migrate-scan failed start");
        return;
    }
    // Waiting here makes the count below the one after the scan, not one taken halfway.
    task->WaitForResult(&result);
    Say("migrate-scan result " + std::to_string(result) + " tasks " +
        std::to_string(engine_->GetTasks()->get_Count()));
}

void PeerMigration::Tasks() {
    const auto tasks = engine_->GetTasks();
    std::string line = "migrate-tasks " + std::to_string(tasks->get_Count());
    // Each entry closes with its own bar, the last one too: "migrate-tasks 2 on:Desktop |
    // off:Music |".
    for (const auto& task : *tasks)
        line += std::string(task->get_Checked() ? " on:" : " off:") + task->get_ID().ToUtf8() + " |";
    Say(line);
}

void PeerMigration::Check(const Args& args) {
    std::string id;
    // The shell split the line at blanks, so the id is put together again with single spaces:
    // "migrate-check 0 My Music" looks for "My Music".
    for (std::size_t i = 2; i < args.size(); ++i)
        id += (i > 2 ? " " : "") + args[i];
    const auto tasks = engine_->GetTasks();
    int changed = 0;
    // The loop does not stop at the first match, so tasks sharing an id all change; an unknown id
    // answers "migrate-check ok 0".
    for (const auto& task : *tasks)
        if (task->get_ID().ToUtf8() == id) {
            task->set_Checked(std::stoi(args.at(1)));
            ++changed;
        }
    Say("migrate-check ok " + std::to_string(changed));
}

void PeerMigration::Add(const Args& args) {
    Base::SmartPtr<ZelvioLib::ISystem> source = engine_->get_SourceSystem();
    auto task = ZelvioLib::CDataFoldersAgent::GetUserAddedFolderMigrationTask(source->get_FileSystem(),
                                                                             Text(args.at(1)), Text(args.at(2)));
    // A null task is refused before it can reach AddMigrationTask.
    Say(task && engine_->AddMigrationTask(task) ? "migrate-add ok" : "migrate-add refused");
}

void PeerMigration::Run(const Args& args) {
    auto task = engine_->get_MigrationTask();
    // The sink lives on this stack frame while the task reports to it, so Run must not return from
    // a started task before WaitForResult does. A missing option gives -1, which switches that
    // mark off; with say-at 500, position 30 of 60 is 500 per mille and says "migrate-at 500".
    MarkedProgress progress(task, "migrate-at", Option(args, "say-at"), Option(args, "cancel-at"));
    if (task->Start(&progress) == 0) {
        Say("migrate-run failed start");
        return;
    }
    int result = 0;
    task->WaitForResult(&result);
    const auto report = task->get_Report();
    // A dash stands in for a missing report or an empty path, so the word after "log" is always
    // there for the test to read.
    const std::string log = report && !report->LogPath.IsNullOrEmpty() ? report->LogPath.ToUtf8() : "-";
    std::string line = "migrate-run result " + std::to_string(result) + " code " +
                       std::to_string(static_cast<int>(task->get_Result())) + " log " + log;
    // Without a report the two counts are left out. Failures add both directions: 2 on sending and
    // 1 on receiving give 3.
    if (report)
        line += " copied " + std::to_string(report->SendSuccesses) + " failures " +
                std::to_string(report->SendFailures + report->ReceiveFailures);
    Say(line);
}

} // namespace Peer
