/*
 * Runs one synchronisation, or the echo test, on the task's thread and leaves the outcome in the
 * result code, message and report. Run checks the engine, takes its own references to the
 * transport under the lock, then hands over to Synchronize or PerformConnectionTest and turns
 * exceptions into result codes. Synchronize makes folder pairs from the enabled items, collects
 * the refused ones in skipped, runs the synchronizer and finishes the log. The skipped entries and
 * the cancel mark must be in the log before it is saved, because the report is a snapshot.
 */
#include "zelviolib/sync/CSynchronizeAsyncTask.h"

#include "base/ByteArray.h"
#include "base/CLog.h"
#include "base/Exception.h"
#include "base/ScopeLock.h"
#include "transportsex/CommunicationChannel.h"
#include "zelviolib/model/CArgumentChecks.h"
#include "zelviolib/local/records/CAbandonedSteps.h"
#include "zelviolib/sync/CEchoCallback.h"
#include "zelviolib/model/CFolder.h"
#include "zelviolib/sync/CFolderPair.h"
#include "zelviolib/sync/CFolderSynchronizer.h"
#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/local/CLocalSystem.h"
#include "zelviolib/remote/CRemoteSystem.h"
#include "zelviolib/sync/CSyncItemFolder.h"
#include "zelviolib/sync/CSyncLog.h"
#include "zelviolib/operations/CSyncTexts.h"

#include <algorithm>
#include <ctime>
#include <random>
#include <vector>

namespace ZelvioLib {

namespace {

constexpr unsigned kLogLevel = 1;
constexpr unsigned kEchoBytes = 0x100000;
constexpr DWORD kEchoTimeoutMs = 10000;

} // namespace

CSyncEngine::CSynchronizeAsyncTask::CSynchronizeAsyncTask(CSyncEngine* pEngine)
    : engine(CArgumentChecks::NotNull(pEngine, u"Argument pEngine is NULL")), message(u"") {}

void CSyncEngine::CSynchronizeAsyncTask::OnReset() {
    report = nullptr;
    SetResult(SyncResult::NotRun);
    message = u"";
}

// The task may run without a progress display, so callers need no null check of their own.
void CSyncEngine::CSynchronizeAsyncTask::SetProgressText(const Base::String& text) {
    if (progress != nullptr)
        progress->SetText(text);
}

int CSyncEngine::CSynchronizeAsyncTask::Run() {
    // Stands until a later step sets another code, so an exit that sets none reads as a failure. A
    // caller that asks during the run sees InternalError too.
    SetResult(SyncResult::InternalError);
    // Taken at the start, so that the flag never outlives the run it was set for.
    const int testRun = connectionTest.exchange(0);
    if (engine->get_Initialized() == 0) {
        SetResult(SyncResult::NotInitialized);
        return 0;
    }
    CAbandonedSteps::RemoveAbandoned();
    // The run keeps the transport's objects alive even if the engine lets them go.
    Base::SmartPtr<Transports::CCommunicationChannel> channel;
    Base::SmartPtr<CLocalSystem> localSystem;
    Base::SmartPtr<CRemoteSystem> remoteSystem;
    {
        // One lock covers the three copies, so that they belong together, and is released before
        // the long work starts.
        Base::ScopeLock hold(&engine->transportLock);
        channel = engine->channel;
        localSystem = engine->localSystem;
        remoteSystem = engine->remoteSystem;
    }
    if (channel.IsNull() || channel->IsConnected() != 1 || localSystem.IsNull() || remoteSystem.IsNull()) {
        SetResult(SyncResult::NotConnected);
        return 0;
    }
    try {
        if (testRun != 0) {
            PerformConnectionTest();
            return 1;
        }
        return Synchronize(localSystem->get_FileSystem(), remoteSystem->get_FileSystem());
    } catch (Base::IOException* e) {
        // An IOException counts as a lost link whichever call raised it. Thrown out of
        // SynchronizeFolders, it passes over the log step below, so that run saves no log and sets
        // no report. Exceptions come as pointers, and the handler that catches one must delete it.
        delete e;
        SetResult(SyncResult::ConnectionLost);
    } catch (Base::Exception* e) {
        // The message is read before the delete that frees the exception.
        Base::CLog::Instance().Write(kLogLevel, u"CSynchronizeAsyncTask::Run failed: %s", e->Message);
        delete e;
        SetResult(SyncResult::InternalError);
    }
    return 0;
}

int CSyncEngine::CSynchronizeAsyncTask::Synchronize(IFileSystem* localFileSystem, IFileSystem* remoteFileSystem) {
    auto synchronizer = Base::MakeSmart<CFolderSynchronizer>();
    synchronizer->set_SyncDirection(engine->get_SyncDirection());
    synchronizer->set_ConflictResolution(engine->get_ConflictResolution());
    synchronizer->set_ConflictResolver(engine->get_ConflictResolver());
    // The task can be run again; without this, items refused in an earlier run would be logged a
    // second time.
    skipped.clear();
    // What listings leave out is logged once per run.
    if (auto* local = dynamic_cast<CLocalFileSystem*>(localFileSystem))
        local->ForgetReportedOmissions();
    const Base::SmartPtr<SyncItemList> items = engine->GetSyncItems();
    for (const Base::SmartPtr<CSyncItem>& item : *items) {
        // Checked before each item, because expanding its folders may call the peer. A cancel here
        // comes before there is a log, so items already refused are not recorded and no report is
        // set.
        if (IsCanceled() != 0) {
            SetResult(SyncResult::Canceled);
            return 0;
        }
        // A disabled item does not enter skipped, so it does not lower the result to
        // SuccessWithFailures.
        if (item->get_Enabled() == 0)
            continue;
        Base::SmartPtr<CFolderPair> pair = MakeFolderPair(item, localFileSystem, remoteFileSystem);
        if (pair)
            synchronizer->AddFolderPair(pair);
    }
    // Called even when no pair was added, for instance when each enabled item was refused.
    SyncResult result = synchronizer->SynchronizeFolders(progress, this, localFileSystem, remoteFileSystem);
    message = synchronizer->get_SpaceMessage().IsNull() ? Base::String(u"") : synchronizer->get_SpaceMessage();
    if (Base::SmartPtr<CSyncLog> log = synchronizer->get_SyncLog()) {
        // Comes before the save, so that the refused items are in the file. With three enabled
        // items and one refused, a Success from the other two becomes SuccessWithFailures, for
        // which Run still returns 1. Other codes, such as ConnectionLost, stay as they are.
        LogSkippedItems(log);
        // Items passed over and conflicts left as they were leave the folders unlike:
        // not a plain success.
        if (result == SyncResult::Success && (!skipped.empty() || log->get_ConflictsLeft()->get_Count() > 0))
            result = SyncResult::SuccessWithFailures;
        if (result == SyncResult::Canceled)
            log->MarkCanceled();
        SetProgressText(CSyncTexts::Get(CSyncTexts::CreatingLogFile));
        report = log->Save(engine->get_LogPath());
    }
    // Set after the save, so the final code appears only once the report is in place. If the save
    // throws, the handlers in Run choose the code instead.
    SetResult(result);
    return result == SyncResult::Success || result == SyncResult::SuccessWithFailures ? 1 : 0;
}

Base::SmartPtr<CFolderPair> CSyncEngine::CSynchronizeAsyncTask::MakeFolderPair(CSyncItem* item,
                                                                            IFileSystem* localFileSystem,
                                                                            IFileSystem* remoteFileSystem) {
    const Base::String localText = item->get_LocalDir();
    const Base::String remoteText = item->get_RemoteDir();
    Base::String localPath, remotePath;
    // Shown in the log: the folder as expanded, else as written, else the item's name.
    const auto shown = [item](const Base::String& path, const Base::String& text) {
        return !path.IsNullOrEmpty() ? path : !text.IsNullOrEmpty() ? text : item->get_DisplayName();
    };
    DWORD error = CSyncItemFolder::Resolve(localFileSystem, localText, localPath);
    // Remembers which side refused. Once the local folder is refused the peer is not asked, and
    // error keeps the local code.
    const int local = error != 0 ? 1 : 0;
    // The peer's variables: its folder is expanded by a call to the peer.
    if (error == 0)
        error = CSyncItemFolder::Resolve(remoteFileSystem, remoteText, remotePath);
    if (error != 0) {
        const Base::String refused = local ? shown(localPath, localText) : shown(remotePath, remoteText);
        // The other folder is known to a different degree on each side. After a local refusal
        // remotePath was never resolved, so the remote folder is given as written, or by the
        // item's name if that is empty. After a refusal by the peer, localPath is already
        // expanded.
        skipped.push_back({local, refused, error, local ? shown(Base::String(), remoteText) : localPath});
        Base::CLog::Instance().Write(kLogLevel, u"Sync item \"%s\" skipped: folder \"%s\" on %s refused (error %u)",
                                     item->get_DisplayName(), refused,
                                     local ? u"this computer" : u"the other computer", error);
        return nullptr;
    }
    // Left must be this PC and right the peer: the direction bits and the UseLeft and UseRight
    // rules depend on it. Swapped, UseLeft would let the peer's version win.
    auto left = Base::MakeSmart<CFolder>(localPath, localFileSystem);
    auto right = Base::MakeSmart<CFolder>(remotePath, remoteFileSystem);
    // Both sides get the same exclusions. Set on one side alone, an excluded subfolder would still
    // be listed on the other.
    left->set_ExcludedSubfolders(item->get_ExcludedSubfolders());
    right->set_ExcludedSubfolders(item->get_ExcludedSubfolders());
    return Base::MakeSmart<CFolderPair>(left, right);
}

// A skipped item is a failure of its whole folder: towards the peer when this PC's
// folder was refused, from the peer when the peer's was.
void CSyncEngine::CSynchronizeAsyncTask::LogSkippedItems(CSyncLog* log) {
    // Runs after the synchronizer has finished, so these entries follow its own, in the order of
    // the items.
    for (const SkippedItem& item : skipped)
        log->AddEntry(0, item.local, item.refusedFolder, item.error, item.otherFolder, 0, 0);
}

int CSyncEngine::CSynchronizeAsyncTask::PerformConnectionTest() {
    Base::SmartPtr<Transports::CCommunicationChannel> channel = engine->get_Channel();
    std::vector<unsigned char> buffer(kEchoBytes);
    std::minstd_rand random(static_cast<std::minstd_rand::result_type>(std::time(nullptr)));
    Base::CLog& log = Base::CLog::Instance();
    log.Write(kLogLevel, u"PerformConnectionTest - starting");
    // The loop has no end of its own: it leaves by a cancel or a failed round. The progress text
    // counts from 0 and the log from 1, so "Test 0" is PerformConnectionTest(1) in the log.
    for (int k = 0;; ++k) {
        SetProgressText(Base::String::Format(u"Test %d", k));
        // A cancel is noticed only between rounds, so it may have to wait for an echo call that is
        // still running, whose timeout is 10000 ms.
        if (IsCanceled() != 0) {
            log.Write(kLogLevel, u"PerformConnectionTest - canceled");
            SetResult(SyncResult::Canceled);
            return 0;
        }
        // New bytes for each round, so that an echo of an earlier round does not pass for this
        // one. The cast keeps the low eight bits of each random number.
        for (unsigned char& byte : buffer)
            byte = static_cast<unsigned char>(random());
        Transports::CCallbackParams call(new Base::ByteArray(buffer.data(), kEchoBytes), new Base::ByteArray());
        // A missing channel counts as an unanswered call and ends the test in the same way.
        const int answered = channel.IsNull() ? 0 : channel->SendRPC(CEchoCallback::Name, call, kEchoTimeoutMs);
        const Base::SmartPtr<Base::ByteArray>& output = call.outputBuffer;
        if (answered == 0 || output.IsNull() || output->get_Length() == 0) {
            log.Write(kLogLevel, u"PerformConnectionTest(%d) - test RPC failed", k + 1);
            break;
        }
        // Must come before the comparison, which reads kEchoBytes bytes from the output and would
        // run past the end of a shorter answer.
        if (output->get_Length() != kEchoBytes) {
            log.Write(kLogLevel, u"PerformConnectionTest(%d) - bad bytes received (%d)", k + 1,
                      static_cast<int>(output->get_Length()));
            break;
        }
        if (!std::equal(buffer.begin(), buffer.end(), output->get_Data())) {
            log.Write(kLogLevel, u"PerformConnectionTest(%d) - bytes don't match", k + 1);
            break;
        }
    }
    // Reached from the three breaks alone. An echo of the wrong length or content is thus reported
    // as ConnectionLost, just like no answer, and only the log line tells them apart.
    log.Write(kLogLevel, u"PerformConnectionTest - finished");
    SetResult(SyncResult::ConnectionLost);
    return 1;
}

} // namespace ZelvioLib
