#pragma once
#include "base/List.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "zelviolib/operations/CFileOperation.h"

#include <memory>
#include <set>
#include <vector>

namespace Platform {
class ICanceled;
class IProgress;
} // namespace Platform

namespace ZelvioLib {

class CWrittenFiles;

// Runs a batch of file operations in order: estimates them all, checks that every
// destination volume has room, then executes them one by one, each as a weighted
// stage of one progress. Lives for one Run, on the file-operation task's thread.
class CFileOperationsProcessor : public virtual Base::Object {
public:
    using OperationList = Base::List<Base::SmartPtr<CFileOperation>>;

    CFileOperationsProcessor();

    // Appends an operation; returns 1. A null operation throws
    // ArgumentNullException "Argument fileOperation is NULL".
    virtual int Add(Base::SmartPtr<CFileOperation> fileOperation);
    // Nonzero when every operation was completed (get_Completed) and every file system
    // written to answered its flush. Nothing runs when an estimate fails or a destination
    // lacks space (handler's ReportError gets the message). A Failed or Canceled operation
    // stops the batch. An exception from a file system (a lost peer) ends the run with 0.
    //
    // A move's source is deleted only at the end, once the batch's last flush found every
    // volume its copy lies on whole (CWrittenFiles::DeferDeletion): where one failed later
    // in the batch, the source stays, and the move is not completed. So does a source that
    // is no longer what the move copied (saved anew, or a file or folder added to a moved
    // folder, while the batch went on: CCopiedSources).
    //
    // However the run ends, an exception included, what its operations wrote is then put
    // on its devices: each file system they wrote to is flushed once, and each file judged
    // by its own volume (CWrittenFiles: a failing stick fails no copy on a healthy disk).
    // A file system that throws (its peer is gone: the batch's loss, told anyway) or
    // cannot be asked is passed over, the others are still flushed. For each file system
    // where files of the batch did not reach their disk, the handler's ReportError says
    // how many did and how many did not, naming one of those (CSyncTexts::
    // CopiesNotAllOnDisk, NoCopyOnDisk and their TakenBack forms): the file system takes
    // them back from their names, putting back a version one replaced (where it cannot
    // yet, later or at the next start); one of an earlier version leaves them there.
    virtual int Run(Platform::IProgress* progress, Platform::ICanceled* canceled, IErrorHandler* handler);
    // The operations the last Run completed: those that ended Success or Skipped and
    // whose every file put at its name reached its disk (one on a file system that could
    // not be asked after a lost peer counts as it ended). Not necessarily the first ones:
    // a flush may fail an operation before one that is done.
    int get_Completed() const { return completed_; }
    // Nonzero when the last Run completed the operation at index (in the order added).
    int IsCompleted(int index) const;
    // The files the last Run's copies did not put at their names, and their bytes: for
    // each operation, what its estimate counted (CFileOperation::get_FilesToCopy) less
    // what it copied; all of it for those it did not reach.
    FileCount get_NotCopied() const { return account_.notCopied; }
    // What the last Run did with every file it was to copy (its not copied ones are
    // get_NotCopied's); the sources kept are those of moves that copied and then kept
    // their sources (CFileOperation::get_KeptSources).
    const CopyAccount& get_Account() const { return account_; }
    // Whether the last Run stopped at an operation the user cancelled in one of its
    // questions or error prompts (it ended Canceled while `canceled` was not set).
    bool get_CanceledByAnswer() const { return canceledByAnswer_; }

protected:
    ~CFileOperationsProcessor() override = default;

    Base::SmartPtr<OperationList> operations;

private:
    // Marks done the operations that ended Success or Skipped (outcomes, from the first)
    // with no file that did not reach its disk, and whose sources, a move's, did not stay
    // (keptSources: their slots), and counts them.
    void Judge(const std::vector<OpResult>& outcomes, const CWrittenFiles& written, const std::set<int>& keptSources);
    // Fills account_ from what the operations recorded, once their writes are settled.
    void Account(const CWrittenFiles& written, bool estimated, const std::set<int>& keptSources);

    // What the last Run found; written by Run, read once it has returned.
    int completed_ = 0;
    std::vector<bool> done_;
    CopyAccount account_;
    bool canceledByAnswer_ = false;
};

} // namespace ZelvioLib
