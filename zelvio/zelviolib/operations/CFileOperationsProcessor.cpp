#include "zelviolib/operations/CFileOperationsProcessor.h"

#include "base/Exception.h"
#include "platform/ICanceled.h"
#include "platform/LastError.h"
#include "platform/ProgressTicker.h"
#include "zelviolib/operations/CDiskSpaceEstimator.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace ZelvioLib {

namespace {

Base::String StageName(int index) { return Base::String::Format(u"stage %d", index); }

// Estimates every operation into the ticker's stages and the estimator; 0 when one
// cannot be estimated.
int EstimateAll(CFileOperationsProcessor::OperationList& operations, Platform::CProgressTicker& ticker,
                CDiskSpaceEstimator& estimator) {
    for (int i = 0; i < operations.get_Count(); ++i) {
        std::uint64_t units = 0;
        if (operations.get_Item(i)->PerformEstimation(units, &estimator) == 0)
            return 0;
        ticker.AddStage(StageName(i), units);
    }
    return 1;
}

// Executes the operations in order, counting those that finished; 0 when one failed
// or was cancelled.
int ExecuteAll(CFileOperationsProcessor::OperationList& operations, Platform::CProgressTicker& ticker,
               Platform::ICanceled* canceled, IErrorHandler* handler, int& completed) {
    for (int i = 0; i < operations.get_Count(); ++i) {
        if (canceled != nullptr && canceled->IsCanceled())
            return 0;
        const Base::String name = StageName(i);
        const OpResult result = operations.get_Item(i)->Execute(ticker.GetStage(name), canceled, handler);
        if (result != Success && result != Skipped)
            return 0;
        // A skipped operation counts as done too.
        ticker.CompleteStage(name);
        ++completed;
    }
    return 1;
}

// What settling the writes of a batch found.
enum class Settled { OnDevices, DeviceFailed, Unasked };

// Puts what the first `ran` operations wrote on their devices, each file system once.
// A device that did not take them is reported (DeviceFailed); a file system that could
// not be asked (its peer was lost, which the batch hears of anyway) leaves the batch as
// its operations ended (Unasked).
Settled SettleWrites(CFileOperationsProcessor::OperationList& operations, int ran, IErrorHandler* handler) {
    std::vector<IFileSystem*> settled;
    for (int i = 0; i < ran && i < operations.get_Count(); ++i) {
        IFileSystem* fileSystem = operations.get_Item(i)->get_WrittenFileSystem();
        if (fileSystem == nullptr || std::find(settled.begin(), settled.end(), fileSystem) != settled.end())
            continue;
        settled.push_back(fileSystem);
        if (fileSystem->FlushWrites(IFileSystem::Unconfirmed::Kept))
            continue;
        const DWORD error = fileSystem->GetLastError();
        if (error == ERROR_SUCCESS)
            return Settled::Unasked;
        if (handler != nullptr)
            handler->ReportError(Base::String::Format(u"The copied files could not all be written to the disk of %s.\n\n%s",
                                                      fileSystem->GetComputerName(), Platform::DescribeWin32Error(error)));
        return Settled::DeviceFailed;
    }
    return Settled::OnDevices;
}

} // namespace

CFileOperationsProcessor::CFileOperationsProcessor() : operations(Base::MakeSmart<OperationList>()) {}

int CFileOperationsProcessor::Add(Base::SmartPtr<CFileOperation> fileOperation) {
    if (fileOperation.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument fileOperation is NULL");
    operations->Add(fileOperation);
    return 1;
}

int CFileOperationsProcessor::Run(Platform::IProgress* progress, Platform::ICanceled* canceled,
                                  IErrorHandler* handler) {
    auto ticker = Base::MakeSmart<Platform::CProgressTicker>(progress);
    auto estimator = Base::MakeSmart<CDiskSpaceEstimator>();
    completed_ = 0;
    try {
        if (!EstimateAll(*operations, *ticker, *estimator))
            return 0;
        Base::String message;
        if (!estimator->CheckFreeSpace(message)) {
            if (handler != nullptr)
                handler->ReportError(message);
            return 0;
        }
        ticker->Begin();
        const int allRan = ExecuteAll(*operations, *ticker, canceled, handler, completed_);
        // Not one of them is done before what it wrote is on its device; the one that
        // failed may have written some too.
        const Settled settled = SettleWrites(*operations, completed_ + 1, handler);
        if (settled == Settled::DeviceFailed)
            completed_ = 0;
        if (settled != Settled::OnDevices)
            return 0;
        ticker->Complete();
        return allRan;
    } catch (Base::Exception* raw) {
        // IOException included: a file system whose peer was lost. It was logged
        // when thrown.
        const std::unique_ptr<Base::Exception> e(raw);
        return 0;
    }
}

} // namespace ZelvioLib
