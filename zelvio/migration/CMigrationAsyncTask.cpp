/*
 * Carries one migration from the connection checks to the saved log. Run checks the preconditions
 * and turns exceptions into result codes, while Migrate selects the tasks, estimates them all,
 * checks the space and only then copies. Estimate creates a progress stage per task under its ID,
 * and Copy looks the stages up by the same ID. The members toRun_ and copying_ record how far the
 * copy got, so that the handler for a lost link can count what remains.
 */
#include "migration/CMigrationAsyncTask.h"

#include "base/CLog.h"
#include "base/Exception.h"
#include "migration/CMigrationLog.h"
#include "migration/CMigrationTexts.h"
#include "platform/ProgressTicker.h"
#include "transportsex/CommunicationChannel.h"
#include "zelviolib/model/CArgumentChecks.h"
#include "zelviolib/local/records/CAbandonedSteps.h"
#include "zelviolib/operations/CDiskSpaceEstimator.h"

#include <memory>

namespace ZelvioLib {

namespace {

constexpr unsigned kLogLevel = 8;

} // namespace

CMigrationEngine::CMigrationAsyncTask::CMigrationAsyncTask(CMigrationEngine* pEngine)
    : engine(CArgumentChecks::NotNull(pEngine, u"Argument pEngine is NULL")), message(u"") {}

void CMigrationEngine::CMigrationAsyncTask::OnReset() {
    report = nullptr;
    SetResult(SyncResult::NotRun);
    message = u"";
    if (Base::SmartPtr<CMigrationLog> log = engine->get_MigrationLog())
        log->Clear();
}

int CMigrationEngine::CMigrationAsyncTask::Run() {
    // Set in advance, so a run that ends without choosing another code reads as an internal error.
    // The value also stands while the run is still working.
    SetResult(SyncResult::InternalError);
    if (engine->get_Initialized() == 0) {
        SetResult(SyncResult::NotInitialized);
        return 0;
    }
    Base::SmartPtr<Transports::CCommunicationChannel> channel = engine->channel;
    // Without a direction there is no old or new PC to work with.
    Base::SmartPtr<ISystem> source = engine->direction != 0 ? engine->get_SourceSystem() : nullptr;
    // Both getters throw while direction is 0, and the try block begins only further down, so the
    // direction has to be tested here.
    Base::SmartPtr<ISystem> dest = engine->direction != 0 ? engine->get_DestSystem() : nullptr;
    if (channel.IsNull() || channel->IsConnected() != 1 || source.IsNull() || dest.IsNull()) {
        SetResult(SyncResult::NotConnected);
        return 0;
    }
    CAbandonedSteps::RemoveAbandoned();
    // Cleared so that a link lost before this run copies anything is not counted from the tasks of
    // an earlier run.
    toRun_ = nullptr;
    copying_ = -1;
    try {
        return Migrate(source, dest);
    } catch (Base::IOException* raw) {
        // Exceptions are thrown as pointers, and the unique_ptr frees this one when the handler
        // ends. IOException has to be caught ahead of its base Exception, or a lost link would end
        // as InternalError.
        const std::unique_ptr<Base::Exception> e(raw);
        SetResult(SyncResult::ConnectionLost);
        SaveAfterLostLink();
    } catch (Base::Exception* raw) {
        const std::unique_ptr<Base::Exception> e(raw);
        Base::CLog::Instance().Write(1, u"CMigrationAsyncTask::Run failed: %s", e->Message);
        SetResult(SyncResult::InternalError);
    }
    return 0;
}

CopiesLeft CMigrationEngine::CMigrationAsyncTask::CountCopiesLeft() const {
    if (copying_ < 0 || toRun_.IsNull())
        return CopiesLeft();
    CopiesLeft left{true, 0, 0};
    // Starts at the interrupted task, whose own count covers only its unsettled files. With five
    // tasks and copying_ at 2, tasks 2, 3 and 4 are added up.
    for (int i = copying_; i < toRun_->get_Count(); ++i) {
        const CopiesLeft task = toRun_->get_Item(i)->get_CopiesLeft();
        left.files += task.files;
        left.bytes += task.bytes;
    }
    return left;
}

void CMigrationEngine::CMigrationAsyncTask::SaveAfterLostLink() {
    Base::SmartPtr<CMigrationLog> log = engine->get_MigrationLog();
    if (log.IsNull())
        return;
    // Marked before saving, so that the saved log includes the loss.
    log->MarkConnectionLost(CountCopiesLeft());
    if (progress != nullptr)
        progress->SetText(CMigrationTexts::Get(CMigrationTexts::CreatingLogFile));
    report = log->Save(engine->get_LogPath());
}

int CMigrationEngine::CMigrationAsyncTask::Migrate(ISystem* source, ISystem* dest) {
    Base::SmartPtr<CMigrationLog> log = engine->get_MigrationLog();
    // Started before the tasks are chosen, because a task that refuses to initialise already
    // writes its reason into the log.
    log->Start();
    int setAside = 0;
    Base::SmartPtr<TaskList> toRun = TasksToRun(source, dest, setAside);
    // Kept in the member as well, since CountCopiesLeft needs the list after an exception has left
    // this method.
    toRun_ = toRun;
    Platform::CProgressTicker ticker(progress);
    auto estimator = Base::MakeSmart<CDiskSpaceEstimator>();
    ticker.SetText(CMigrationTexts::Get(CMigrationTexts::DeterminingFiles));
    if (!Estimate(*toRun, ticker, estimator)) {
        SetResult(SyncResult::NotEstimated);
        return 0;
    }
    // Checked once all tasks have fed the same estimator, so their needs are judged together
    // before the first file is copied. On failure, message receives the text for the user.
    if (estimator->CheckFreeSpace(message) == 0) {
        SetResult(SyncResult::NotEnoughSpace);
        return 0;
    }
    ticker.SetText(CMigrationTexts::Get(CMigrationTexts::CopyingFiles));
    ticker.Begin();
    const int failures = Copy(*toRun, ticker);
    if (failures < 0) {
        SetResult(SyncResult::InternalError);
        return 0;
    }
    // All stages done: the whole bar, also when there was nothing to copy.
    ticker.Complete();
    // A ticked task that could not start was not copied: a failure like one that failed.
    SyncResult result = failures + setAside == 0 ? SyncResult::Success : SyncResult::SuccessWithFailures;
    if (progress != nullptr)
        progress->SetText(CMigrationTexts::Get(CMigrationTexts::CreatingLogFile));
    report = log->Save(engine->get_LogPath());
    // A task returns 1 even when single files failed, so no failed task does not yet mean full
    // success; the log decides.
    if (result == SyncResult::Success && log->HasFailures() != 0)
        result = SyncResult::SuccessWithFailures;
    SetResult(result);
    return 1;
}

Base::SmartPtr<CMigrationEngine::TaskList> CMigrationEngine::CMigrationAsyncTask::TasksToRun(ISystem* source,
                                                                                           ISystem* dest,
                                                                                           int& setAside) {
    Base::SmartPtr<TaskList> tasks = engine->GetTasks();
    // GetTasks returns a new list, so sorting does not reorder the engine's own.
    tasks->Sort();
    auto toRun = Base::MakeSmart<TaskList>();
    for (const Base::SmartPtr<CMigrationTask>& task : *tasks) {
        // Tasks skipped here do not count as set aside. Of four tasks with one unchecked and one
        // refused, two are run and setAside is 1.
        if (task->get_Checked() == 0 || task->get_Value2() == 0)
            continue;
        if (task->Initialize(source, dest, engine) == 0) {
            Base::CLog::Instance().Write(kLogLevel, u"Failed to initialize migration task '%s'", task->get_ID());
            ++setAside;
            continue;
        }
        toRun->Add(task);
    }
    return toRun;
}

bool CMigrationEngine::CMigrationAsyncTask::Estimate(TaskList& tasks, Platform::CProgressTicker& ticker,
                                                     Base::SmartPtr<CDiskSpaceEstimator> estimator) {
    for (const Base::SmartPtr<CMigrationTask>& task : tasks) {
        std::uint64_t bytes = 0;
        if (task->PerformEstimation(bytes, estimator, this) == 0)
            return false;
        // Added even when bytes is 0, because Copy gives up with -1 on a task that has no stage.
        ticker.AddStage(task->get_ID(), bytes);
    }
    return true;
}

int CMigrationEngine::CMigrationAsyncTask::Copy(TaskList& tasks, Platform::CProgressTicker& ticker) {
    int failures = 0;
    // From here on a lost link is reported with counts; until now copying_ was -1, which means not
    // counted.
    copying_ = 0;
    for (const Base::SmartPtr<CMigrationTask>& task : tasks) {
        Platform::ISimpleProgress* stage = ticker.GetStage(task->get_ID());
        if (stage == nullptr)
            return -1;
        // Once cancelled, the tasks still to come count as failed without touching
        // the new PC (no folder of theirs is created).
        if (IsCanceled() != 0 || task->Run(stage, this) == 0)
            ++failures;
        // Failed and cancelled tasks complete their stage too, so the bar moves on past them.
        ticker.CompleteStage(task->get_ID());
        // Advanced only after Run has returned. When Run throws, the index still names the
        // interrupted task, and its remaining files are counted.
        ++copying_;
    }
    return failures;
}

} // namespace ZelvioLib
