#pragma once
#include "base/SmartPtr.h"
#include "base/String.h"
#include "migration/CMigrationEngine.h"
#include "platform/AsyncTask.h"
#include "zelviolib/sync/CSyncReport.h"
#include "zelviolib/sync/SyncDefs.h"

#include <atomic>

namespace Platform {
class CProgressTicker;
}

namespace ZelvioLib {

class CDiskSpaceEstimator;

// One migration run on a thread of its own: every checked task, in sorted order, is
// initialised with the old and the new PC's systems, estimated, checked against the
// new PC's free space and then run, with the progress of all tasks on one bar; at the
// end the transfer log is saved. The outcome is read when the task has ended.
//
// Result codes (SyncResult): NotInitialized, NotConnected (no channel, not connected,
// no direction, or a system missing), NotEstimated (an estimation failed or was
// cancelled), NotEnoughSpace (the message says where), ConnectionLost (a call to the
// peer failed), Success, SuccessWithFailures (a task failed or could not start, or
// the log holds a failure; a run cancelled while copying ends so, the tasks not run
// counted as failed), InternalError (anything else). Nothing escapes the run.
//
// A checked task that cannot start (its initialisation refuses it) is set aside: the
// task enters its folders and the reason in the transfer log's other failures, and the
// run counts it as a failed task.
//
// A run cut by the lost link still saves the transfer log, with what was copied and a
// paragraph on the loss that counts the files still to copy (or says that nothing was
// copied, when the link went before the copying began), and keeps its report.
class CMigrationEngine::CMigrationAsyncTask : public Platform::CAsyncTask {
public:
    // The engine owns the task. A null engine throws ArgumentNullException "Argument
    // pEngine is NULL".
    explicit CMigrationAsyncTask(CMigrationEngine* pEngine);

    SyncResult get_Result() const { return static_cast<SyncResult>(result_.load()); }
    // The disk-space text of a run that ended NotEnoughSpace; empty otherwise.
    Base::String get_Message() const { return message; }
    // The counts and log path of the last run that reached its end; null otherwise.
    Base::SmartPtr<CSyncReport> get_Report() const { return report; }

protected:
    ~CMigrationAsyncTask() override = default;

    // Forgets the last run: NotRun, no message, no report, the log cleared.
    void OnReset() override;
    // 1 when the copying was reached and finished.
    int Run() override;

private:
    // Steps after the checks; may throw.
    int Migrate(ISystem* source, ISystem* dest);
    // The checked tasks that initialise, sorted; setAside := the checked ones that
    // did not.
    Base::SmartPtr<TaskList> TasksToRun(ISystem* source, ISystem* dest, int& setAside);
    // Estimates every task into the ticker's stages; false when one fails.
    bool Estimate(TaskList& tasks, Platform::CProgressTicker& ticker, Base::SmartPtr<CDiskSpaceEstimator> estimator);
    // Runs the tasks; the number that failed, or -1 when a stage is missing.
    int Copy(TaskList& tasks, Platform::CProgressTicker& ticker);
    // The files the tasks counted and have not copied: those of the task copying and
    // of the tasks after it; not counted before the copying began.
    CopiesLeft CountCopiesLeft() const;
    // After the lost link: the log marked with what was left, saved, its report kept.
    void SaveAfterLostLink();
    void SetResult(SyncResult value) { result_.store(static_cast<int>(value)); }

    CMigrationEngine* engine;
    std::atomic<int> result_{static_cast<int>(SyncResult::NotRun)};
    Base::String message;
    Base::SmartPtr<CSyncReport> report;
    // The tasks of the running run, and the index of the one copying (-1 before the
    // copying began). The run's thread only.
    Base::SmartPtr<TaskList> toRun_;
    int copying_ = -1;
};

} // namespace ZelvioLib
