#pragma once
#include "base/List.h"
#include "base/SmartPtr.h"
#include "platform/AsyncTask.h"
#include "zelviolib/operations/CFileOperation.h"
#include "zelviolib/sync/CSyncEngine.h"
#include "zelviolib/operations/IErrorHandler.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace ZelvioLib {

// One batch of the file browser's operations (copy, move, delete, size), run in
// order on the task's thread with the task's progress, the task as the cancel source
// and the task's error handler. The browser fills the list and sets the handler
// before Start and leaves both alone while the task runs.
class CSyncEngine::CFileOperationTask : public Platform::CAsyncTask {
public:
    using OperationList = Base::List<Base::SmartPtr<CFileOperation>>;

    // An empty list, no handler. A null engine throws ArgumentNullException
    // "Argument pEngine is NULL".
    explicit CFileOperationTask(CSyncEngine* pEngine);

    Base::SmartPtr<OperationList> get_Operations() const { return operations; }
    // Null: each operation's default handler, which asks nothing.
    void set_ErrorHandler(Base::SmartPtr<IErrorHandler> value) { errorHandler = value; }
    Base::SmartPtr<IErrorHandler> get_ErrorHandler() const { return errorHandler; }
    // Once the task has ended: the operations of its run that were not finished (the
    // one under way when it stopped, those after it, and any whose copies did not all
    // reach their disk: CFileOperationsProcessor::get_Completed); 0 before a run.
    int get_Unfinished() const { return unfinished_.load(); }
    // Once the task has ended: the files its copies did not put at their names, and their
    // bytes (CFileOperationsProcessor::get_NotCopied); none before a run.
    FileCount get_NotCopied() const { return FileCount {notCopiedFiles_.load(), notCopiedBytes_.load()}; }
    // Once the task has ended: whether its run stopped at an operation the user
    // cancelled in one of its questions or error prompts, not by cancelling the task
    // (CFileOperationsProcessor::get_CanceledByAnswer).
    bool get_CanceledByAnswer() const { return canceledByAnswer_.load(); }
    // Once the task has ended: what its run did with every file it was to copy
    // (CFileOperationsProcessor::get_Account); nothing before a run.
    CopyAccount get_Account() const;

protected:
    ~CFileOperationTask() override = default;

    // Nonzero when every operation ended done or skipped. A null operation in the
    // list throws ArgumentNullException "Argument fileOperation is NULL".
    int Run() override;

private:
    CSyncEngine* engine;
    Base::SmartPtr<OperationList> operations;
    Base::SmartPtr<IErrorHandler> errorHandler;
    // What the last run found: written on the task's thread, read by the window.
    std::atomic<int> unfinished_{0};
    std::atomic<std::uint64_t> notCopiedFiles_{0};
    std::atomic<std::uint64_t> notCopiedBytes_{0};
    std::atomic<bool> canceledByAnswer_{false};
    mutable std::mutex accountLock_;
    CopyAccount account_; // guarded by accountLock_
};

} // namespace ZelvioLib
