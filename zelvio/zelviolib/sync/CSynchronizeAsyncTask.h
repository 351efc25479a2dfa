#pragma once
#include "base/SmartPtr.h"
#include "base/String.h"
#include "platform/AsyncTask.h"
#include "zelviolib/sync/CSyncEngine.h"
#include "zelviolib/sync/CSyncReport.h"
#include "zelviolib/sync/SyncDefs.h"

#include <atomic>
#include <vector>

namespace ZelvioLib {

class CFolderPair;
class CSyncLog;
class IFileSystem;

// One synchronisation of the engine's enabled items with the peer, or the
// connection test, on the task's thread. The outcome is read when the task has
// ended: the result code, the free-space message and the report of the saved log.
//
// A synchronisation pairs each enabled item's folder on this PC (left) with its
// folder on the peer (right), each expanded with the folder variables of its own PC.
// A side whose folder does not expand to an absolute path, still holds a '%', or is
// refused by the sync-folder check (the home itself, system folders, missing
// folders...) is never synchronised: the item is skipped, entered in the log as a
// failure and the run ends SuccessWithFailures at best. So does a run that left a
// conflict as it was (the rule, the user's answer or the direction): the log lists it
// and the report counts it.
//
// The connection test sends 1 MiB of random bytes to the peer's "TEST_Echo" over and
// over until an echo fails or differs (ConnectionLost) or the task is cancelled
// (Canceled), with one line for each end in the process log.
class CSyncEngine::CSynchronizeAsyncTask : public Platform::CAsyncTask {
public:
    // NotRun, no report, empty message, no connection test. A null engine throws
    // ArgumentNullException "Argument pEngine is NULL".
    explicit CSynchronizeAsyncTask(CSyncEngine* pEngine);

    SyncResult get_SyncResult() const { return static_cast<SyncResult>(syncResult.load()); }
    // The free-space text of a run that ended NotEnoughSpace; empty otherwise.
    Base::String get_Message() const { return message; }
    // The summary of the last run's saved log; null when no log was saved.
    Base::SmartPtr<CSyncReport> get_Report() const { return report; }
    // With 1, the next run is the connection test. The run clears it when it starts
    // (a Start after an earlier run keeps it), so that every later run is a
    // synchronisation again unless it is set anew.
    void set_ConnectionTest(int value) { connectionTest.store(value); }
    int get_ConnectionTest() const { return connectionTest.load(); }

    // The loop of echo calls on the engine's channel (see above); sets the result
    // code (Canceled or ConnectionLost) and returns 0 when cancelled, 1 otherwise.
    int PerformConnectionTest();

protected:
    ~CSynchronizeAsyncTask() override = default;

    // Forgets the last run's outcome: no report, empty message, NotRun. The
    // connection-test flag stays as set.
    void OnReset() override;
    // 1 when the run ended Success or SuccessWithFailures.
    int Run() override;

private:
    // The run after the checks, with the transport taken at its start.
    int Synchronize(IFileSystem* localFileSystem, IFileSystem* remoteFileSystem);
    // The pair of an item's folders; null when the item is skipped, which is then
    // entered in the skipped list.
    Base::SmartPtr<CFolderPair> MakeFolderPair(CSyncItem* item, IFileSystem* localFileSystem,
                                               IFileSystem* remoteFileSystem);
    void LogSkippedItems(CSyncLog* log);
    void SetProgressText(const Base::String& text);
    void SetResult(SyncResult value) { syncResult.store(static_cast<int>(value)); }

    CSyncEngine* engine;
    Base::SmartPtr<CSyncReport> report;
    std::atomic<int> syncResult{static_cast<int>(SyncResult::NotRun)};
    Base::String message;
    std::atomic<int> connectionTest{0};

    // An item of the running synchronisation that was skipped: the side that
    // refused it, as a log entry.
    struct SkippedItem {
        int local;
        Base::String refusedFolder;
        DWORD error;
        Base::String otherFolder;
    };
    std::vector<SkippedItem> skipped;
};

} // namespace ZelvioLib
