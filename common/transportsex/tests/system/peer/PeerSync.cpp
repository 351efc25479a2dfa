/*
 * Drives one sync engine from the shell's text commands. The constructor starts the engine and
 * gives it the channel; the commands then read or change that engine, and each says one line as
 * its answer. The registered lambdas capture this, so the object must outlive the last command the
 * shell runs. Arguments count from index 1, and a missing or non-numeric word makes at or stoi
 * throw before the answer is said.
 */
#include "PeerSync.h"

#include "PeerMarkedProgress.h"
#include "PeerOutput.h"

#include "platform/IProgress.h"
#include "zelviolib/sync/CEchoCallback.h"
#include "zelviolib/sync/CInitAsyncTask.h"
#include "zelviolib/sync/CSynchronizeAsyncTask.h"

#include <string>

namespace Peer {

namespace {

Base::String Text(const std::string& utf8) { return Base::String::FromUtf8(utf8); }

} // namespace

PeerSync::PeerSync(Base::SmartPtr<PeerChannel> channel) : engine_(Base::MakeSmart<ZelvioLib::CSyncEngine>()) {
    // Starting from 0 makes a result that is never written count as a failed start-up.
    int initialized = 0;
    engine_->get_InitTask()->Start(nullptr);
    engine_->get_InitTask()->WaitForResult(&initialized);
    channel->RegisterRPC(ZelvioLib::CEchoCallback::Name, new ZelvioLib::CEchoCallback());
    // A failed start-up skips UseTransport. Either failure is only said, not thrown, so the object
    // still exists and its commands can still be added.
    if (initialized == 0 || engine_->UseTransport(channel, 1) == 0)
        Say("sync-init failed");
}

PeerSync::~PeerSync() { engine_->Uninitialize(); }

void PeerSync::AddCommands(PeerShell& shell) {
    shell.AddCommand("sync-items", [this](const Args&) { Items(); });
    shell.AddCommand("sync-enable", [this](const Args& a) { Enable(a); });
    shell.AddCommand("sync-add", [this](const Args& a) { Add(a); });
    shell.AddCommand("sync-direction", [this](const Args& a) {
        engine_->set_SyncDirection(std::stoi(a.at(1)));
        Say("sync-direction ok");
    });
    shell.AddCommand("sync-rule", [this](const Args& a) {
        engine_->set_ConflictResolution(static_cast<ZelvioLib::ConflictResolution>(std::stoi(a.at(1))));
        Say("sync-rule ok");
    });
    shell.AddCommand("sync-log", [this](const Args& a) {
        engine_->set_LogPath(Text(a.at(1)));
        Say("sync-log ok");
    });
    shell.AddCommand("sync-run", [this](const Args& a) { Run(a, false); });
    shell.AddCommand("sync-test", [this](const Args& a) { Run(a, true); });
}

void PeerSync::Items() {
    const auto items = engine_->GetSyncItems();
    // Two items give, for example, "sync-items 2 on:/a:/b off:/c:/d".
    std::string line = "sync-items " + std::to_string(items->get_Count());
    for (const auto& item : *items)
        line += std::string(item->get_Enabled() ? " on:" : " off:") + item->get_LocalDir().ToUtf8() + ":" +
                item->get_RemoteDir().ToUtf8();
    Say(line);
}

void PeerSync::Enable(const Args& args) {
    const auto items = engine_->GetSyncItems();
    const int value = std::stoi(args.at(2));
    // The index is compared as text: "1" picks the second item, while "01" or an index past the
    // end matches nothing and is still answered with ok.
    for (int i = 0; i < items->get_Count(); ++i)
        if (args.at(1) == "all" || std::to_string(i) == args.at(1))
            items->get_Item(i)->set_Enabled(value);
    Say("sync-enable ok");
}

void PeerSync::Add(const Args& args) {
    engine_->AddSyncItem(Base::MakeSmart<ZelvioLib::CSyncItem>(u"Folder", Text(args.at(1)), Text(args.at(2))));
    // The list is fetched again after the add, so the count is the one that follows it.
    Say("sync-add ok " + std::to_string(engine_->GetSyncItems()->get_Count()));
}

void PeerSync::Run(const Args& args, bool connectionTest) {
    const std::string name = connectionTest ? "sync-test" : "sync-run";
    auto task = engine_->get_SynchronizeTask();
    // The task gets a pointer to this local object, so the method must not return between a
    // successful Start and the end of WaitForResult.
    MarkedProgress progress(task, "sync-at", Option(args, "say-at"), Option(args, "cancel-at"));
    progress.set_Testing(connectionTest);
    // Written for both modes, so a flag left from an earlier command cannot decide what this run
    // does.
    task->set_ConnectionTest(connectionTest ? 1 : 0);
    // When Start returns 0 there is nothing to wait for, and the answer carries no result or code.
    if (task->Start(&progress) == 0) {
        Say(name + " failed start");
        return;
    }
    int result = 0;
    task->WaitForResult(&result);
    std::string line = name + " result " + std::to_string(result) + " code " +
                       std::to_string(static_cast<int>(task->get_SyncResult()));
    if (!connectionTest) {
        const auto report = task->get_Report();
        // The "-" keeps a word after "log" when there is no report or no path. Without a report
        // the line ends there, with no counters.
        const std::string log = report && !report->LogPath.IsNullOrEmpty() ? report->LogPath.ToUtf8() : "-";
        line += " log " + log;
        if (report)
            line += " sent " + std::to_string(report->SendSuccesses) + " received " +
                    std::to_string(report->ReceiveSuccesses) + " send-failures " +
                    std::to_string(report->SendFailures) + " receive-failures " +
                    std::to_string(report->ReceiveFailures);
    }
    Say(line);
}

} // namespace Peer
