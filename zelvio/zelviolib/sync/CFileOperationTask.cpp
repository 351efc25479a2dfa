/*
 * Feeds the task's operations to a new processor and publishes the outcome for another thread.
 * Before the processor runs, Run resets each result, so figures of an earlier run are not taken
 * for this one's; afterwards it stores the processor's own. Single numbers are atomics, while the
 * account is a structure and needs the lock.
 */
#include "zelviolib/sync/CFileOperationTask.h"

#include "zelviolib/local/records/CAbandonedSteps.h"
#include "zelviolib/model/CArgumentChecks.h"
#include "zelviolib/operations/CFileOperationsProcessor.h"

namespace ZelvioLib {

CSyncEngine::CFileOperationTask::CFileOperationTask(CSyncEngine* pEngine)
    : engine(CArgumentChecks::NotNull(pEngine, u"Argument pEngine is NULL")),
      operations(Base::MakeSmart<OperationList>()) {}

int CSyncEngine::CFileOperationTask::Run() {
    CAbandonedSteps::RemoveAbandoned();
    auto processor = Base::MakeSmart<CFileOperationsProcessor>();
    for (const Base::SmartPtr<CFileOperation>& operation : *operations)
        processor->Add(operation);
    // Starts at the full count, so a run that ends in an exception leaves everything unfinished.
    // With 5 operations and 3 completed, it goes from 5 to 2.
    unfinished_.store(operations->get_Count());
    notCopiedFiles_.store(0);
    notCopiedBytes_.store(0);
    canceledByAnswer_.store(false);
    {
        const std::lock_guard<std::mutex> guard(accountLock_);
        account_ = CopyAccount();
    }
    const int result = processor->Run(progress, this, errorHandler);
    unfinished_.store(operations->get_Count() - processor->get_Completed());
    notCopiedFiles_.store(processor->get_NotCopied().files);
    notCopiedBytes_.store(processor->get_NotCopied().bytes);
    canceledByAnswer_.store(processor->get_CanceledByAnswer());
    {
        const std::lock_guard<std::mutex> guard(accountLock_);
        account_ = processor->get_Account();
    }
    return result;
}

CopyAccount CSyncEngine::CFileOperationTask::get_Account() const {
    const std::lock_guard<std::mutex> guard(accountLock_);
    // The copy is made while the guard is still held, so the reader never gets a half-written
    // account.
    return account_;
}

} // namespace ZelvioLib
