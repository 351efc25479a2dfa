#pragma once
#include "base/List.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "zelviolib/operations/CFileOperation.h"

namespace Platform {
class ICanceled;
class IProgress;
} // namespace Platform

namespace ZelvioLib {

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
    // Nonzero when every operation ended Success or Skipped. Nothing runs when an
    // estimate fails or a destination lacks space (handler's ReportError gets the
    // message). A Failed or Canceled operation stops the batch. An exception from a
    // file system (a lost peer) ends the run with 0.
    virtual int Run(Platform::IProgress* progress, Platform::ICanceled* canceled, IErrorHandler* handler);
    // The operations the last Run finished (ended Success or Skipped), in order from
    // the first; the rest were not done, or not wholly.
    int get_Completed() const { return completed_; }

protected:
    ~CFileOperationsProcessor() override = default;

    Base::SmartPtr<OperationList> operations;

private:
    int completed_ = 0;
};

} // namespace ZelvioLib
