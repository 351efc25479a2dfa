#include "zelviolib/operations/CFileOperationsProcessor.h"

#include "base/CLog.h"
#include "base/Exception.h"
#include "platform/ICanceled.h"
#include "platform/LastError.h"
#include "platform/ProgressTicker.h"
#include "platform/Util.h"
#include "zelviolib/operations/CDiskSpaceEstimator.h"
#include "zelviolib/operations/CSyncTexts.h"
#include "zelviolib/operations/CWrittenFiles.h"

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

namespace ZelvioLib {

namespace {

constexpr int kLogLevel = 1;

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

// Executes the operations in order, each recording what it puts at its names in its
// slot of `written`; how each ended in `outcomes`, and in `begun` how many were started
// (one that threw included). 0 when one failed or was cancelled.
int ExecuteAll(CFileOperationsProcessor::OperationList& operations, Platform::CProgressTicker& ticker,
               Platform::ICanceled* canceled, IErrorHandler* handler, const std::shared_ptr<CWrittenFiles>& written,
               std::vector<OpResult>& outcomes, int& begun) {
    for (int i = 0; i < operations.get_Count(); ++i) {
        if (canceled != nullptr && canceled->IsCanceled())
            return 0;
        const Base::String name = StageName(i);
        CFileOperation* operation = operations.get_Item(i);
        operation->set_WrittenFiles(written, i);
        ++begun;
        const OpResult result = operation->Execute(ticker.GetStage(name), canceled, handler);
        outcomes.push_back(result);
        if (result != Success && result != Skipped)
            return 0;
        // A skipped operation counts as done too.
        ticker.CompleteStage(name);
    }
    return 1;
}

// The computer of a file system for a message; empty when it cannot be asked.
Base::String ComputerOf(IFileSystem* fileSystem) {
    try {
        return fileSystem->GetComputerName();
    } catch (Base::Exception* raw) {
        const std::unique_ptr<Base::Exception> e(raw);
        return Base::String(u"");
    }
}

// Tells how many of the batch's files on fileSystem reached its disk and how many did
// not (naming one), when some did not: in the process log, and to the handler.
void TellNotOnDisk(IFileSystem* fileSystem, const CWrittenFiles& written, IErrorHandler* handler) {
    const FileCount lost = written.NotReached(-1, fileSystem);
    if (lost.files == 0)
        return;
    const FileCount all = written.Written(-1, fileSystem);
    const FileCount reached {all.files - lost.files, all.bytes - lost.bytes};
    DWORD error = 0;
    const Base::String first = written.FirstNotReached(fileSystem, error);
    const Base::String computer = ComputerOf(fileSystem);
    const Base::String size = Platform::CUtil::FormatByteSize(lost.bytes);
    const Base::String notWritten =
        lost.files == 1 ? Base::String::Format(CSyncTexts::Get(CSyncTexts::OneFileNotWritten), size, first)
                        : Base::String::Format(CSyncTexts::Get(CSyncTexts::FilesNotWritten), lost.files, size, first);
    const Base::String why = Platform::DescribeWin32Error(error != 0 ? error : ERROR_IO_DEVICE);
    Base::CLog::Instance().Write(kLogLevel, u"The files copied to %s did not all reach its disk: %I64u of %I64u, %s first: %s",
                                 computer, lost.files, all.files, first, why);
    if (handler == nullptr)
        return;
    // A file system of an earlier version leaves them at their names.
    const bool takenBack = fileSystem->TakesBackUnconfirmed();
    handler->ReportError(
        reached.files == 0
            ? Base::String::Format(
                  CSyncTexts::Get(takenBack ? CSyncTexts::NoCopyOnDiskTakenBack : CSyncTexts::NoCopyOnDisk), computer,
                  notWritten, why)
            : Base::String::Format(CSyncTexts::Get(takenBack ? CSyncTexts::CopiesNotAllOnDiskTakenBack
                                                             : CSyncTexts::CopiesNotAllOnDisk),
                                   computer, CSyncTexts::CountOfFiles(reached.files, reached.bytes), notWritten, why));
}

// Puts what the first `begun` operations wrote on their devices, each file system once
// (the ones they name, and any their files were recorded on), and tells of the files
// that did not reach their disk. A file system that throws (its peer was lost, which the
// batch hears of anyway) or cannot be asked is passed over, and the next one flushed all
// the same. True when every file system answered.
bool SettleWrites(CFileOperationsProcessor::OperationList& operations, int begun, CWrittenFiles& written,
                  IErrorHandler* handler) {
    std::vector<IFileSystem*> fileSystems;
    const auto note = [&fileSystems](IFileSystem* fileSystem) {
        if (fileSystem != nullptr && std::find(fileSystems.begin(), fileSystems.end(), fileSystem) == fileSystems.end())
            fileSystems.push_back(fileSystem);
    };
    for (int i = 0; i < begun && i < operations.get_Count(); ++i) {
        try {
            note(operations.get_Item(i)->get_WrittenFileSystem());
        } catch (Base::Exception* raw) {
            const std::unique_ptr<Base::Exception> e(raw);
        }
    }
    for (IFileSystem* fileSystem : written.get_FileSystems())
        note(fileSystem);
    bool answered = true;
    for (IFileSystem* fileSystem : fileSystems) {
        DWORD error = 0;
        try {
            if (written.Settle(fileSystem, error) == CWrittenFiles::Flush::Unasked)
                answered = false;
        } catch (Base::Exception* raw) {
            // IOException: its peer is gone. Logged when thrown.
            const std::unique_ptr<Base::Exception> e(raw);
            answered = false;
            continue;
        }
        if (error != 0)
            Base::CLog::Instance().Write(kLogLevel, u"The flush of the files copied to %s failed: %s",
                                         ComputerOf(fileSystem), Platform::DescribeWin32Error(error));
        // Also what an operation's own flush found (a move's, before it deleted its source).
        TellNotOnDisk(fileSystem, written, handler);
    }
    return answered;
}

// Runs the deletions of sources the batch's moves deferred (CWrittenFiles::DeferDeletion),
// each only where every file system its copy was written to took all the batch's copies
// (a volume tells a failure once, to whichever flush asks first, and its failure may have
// taken earlier copies with it: one failed copy there keeps every such source) and its
// last flush found the copy's volumes whole; the slots of the moves whose sources stay
// (there, or where the deletion did not delete: a source no longer what was copied) are
// added to `kept`. With `settled` false (a file system could not be asked), every source
// stays.
void RunDeferredDeletions(CWrittenFiles& written, bool settled, IErrorHandler* handler, std::set<int>& kept) {
    for (auto& [slot, deletion] : written.TakeDeferred()) {
        bool whole = settled;
        for (const auto& [fileSystem, path] : written.FoldersOf(slot)) {
            try {
                whole = whole && written.NotReached(-1, fileSystem).files == 0 &&
                        fileSystem->GetFlushError(path) == ERROR_SUCCESS;
            } catch (Base::Exception* raw) {
                const std::unique_ptr<Base::Exception> e(raw);
                whole = false;
            }
        }
        if (!whole) {
            Base::CLog::Instance().Write(kLogLevel, u"A moved file's source was kept: a disk its copy lies on failed "
                                                    u"later in the batch");
            kept.insert(slot);
            continue;
        }
        try {
            if (deletion(handler) != Success)
                kept.insert(slot);
        } catch (Base::Exception* raw) {
            const std::unique_ptr<Base::Exception> e(raw);
            kept.insert(slot);
        }
    }
}

// What the batch's copies did not put at their names: each operation's estimate less
// what it copied.
FileCount NotCopied(CFileOperationsProcessor::OperationList& operations, const CWrittenFiles& written) {
    FileCount left;
    for (int i = 0; i < operations.get_Count(); ++i) {
        const FileCount toCopy = operations.get_Item(i)->get_FilesToCopy();
        const FileCount copied = written.Written(i, nullptr);
        left.files += toCopy.files > copied.files ? toCopy.files - copied.files : 0;
        left.bytes += toCopy.bytes > copied.bytes ? toCopy.bytes - copied.bytes : 0;
    }
    return left;
}

} // namespace

CFileOperationsProcessor::CFileOperationsProcessor() : operations(Base::MakeSmart<OperationList>()) {}

int CFileOperationsProcessor::Add(Base::SmartPtr<CFileOperation> fileOperation) {
    if (fileOperation.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument fileOperation is NULL");
    operations->Add(fileOperation);
    return 1;
}

int CFileOperationsProcessor::IsCompleted(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < done_.size() && done_[index] ? 1 : 0;
}

int CFileOperationsProcessor::Run(Platform::IProgress* progress, Platform::ICanceled* canceled,
                                  IErrorHandler* handler) {
    auto ticker = Base::MakeSmart<Platform::CProgressTicker>(progress);
    auto estimator = Base::MakeSmart<CDiskSpaceEstimator>();
    auto written = std::make_shared<CWrittenFiles>();
    written->set_DefersDeletions(true);
    completed_ = 0;
    done_.assign(operations->get_Count(), false);
    account_ = CopyAccount();
    canceledByAnswer_ = false;
    std::vector<OpResult> outcomes;
    int begun = 0;
    int allRan = 0;
    bool thrown = false;
    bool estimated = false;
    try {
        if (!EstimateAll(*operations, *ticker, *estimator))
            return 0;
        estimated = true;
        Base::String message;
        if (!estimator->CheckFreeSpace(message)) {
            if (handler != nullptr)
                handler->ReportError(message);
            return 0;
        }
        ticker->Begin();
        allRan = ExecuteAll(*operations, *ticker, canceled, handler, written, outcomes, begun);
    } catch (Base::Exception* raw) {
        // IOException included: a file system whose peer was lost. It was logged
        // when thrown.
        const std::unique_ptr<Base::Exception> e(raw);
        thrown = true;
    }
    // Not one of them is done before what it wrote is on its device; the one that
    // stopped the batch may have written some too.
    const bool answered = SettleWrites(*operations, begun, *written, handler);
    std::set<int> keptSources;
    RunDeferredDeletions(*written, answered && !thrown, handler, keptSources);
    Judge(outcomes, *written, keptSources);
    canceledByAnswer_ = !thrown && !outcomes.empty() && outcomes.back() == Canceled &&
                        !(canceled != nullptr && canceled->IsCanceled());
    Account(*written, estimated, keptSources);
    if (thrown || !answered || written->NotReached(-1, nullptr).files != 0 || !keptSources.empty())
        return 0;
    ticker->Complete();
    return allRan;
}

void CFileOperationsProcessor::Account(const CWrittenFiles& written, bool estimated, const std::set<int>& keptSources) {
    const auto reachedOf = [&written](int slot) {
        const FileCount all = written.Written(slot, nullptr);
        const FileCount lost = written.NotReached(slot, nullptr);
        return FileCount {all.files - lost.files, all.bytes - lost.bytes};
    };
    if (estimated)
        account_.notCopied = NotCopied(*operations, written);
    account_.notReached = written.NotReached(-1, nullptr);
    account_.reached = reachedOf(-1);
    for (int i = 0; i < operations->get_Count(); ++i)
        if (operations->get_Item(i)->get_KeptSources() || keptSources.count(i) != 0) {
            const FileCount kept = reachedOf(i);
            account_.sourcesKept.files += kept.files;
            account_.sourcesKept.bytes += kept.bytes;
            if (keptSources.count(i) != 0) {
                account_.sourcesKeptAtTheEnd.files += kept.files;
                account_.sourcesKeptAtTheEnd.bytes += kept.bytes;
            }
        }
}

void CFileOperationsProcessor::Judge(const std::vector<OpResult>& outcomes, const CWrittenFiles& written,
                                     const std::set<int>& keptSources) {
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const bool ended = outcomes[i] == Success || outcomes[i] == Skipped;
        done_[i] = ended && written.NotReached(static_cast<int>(i), nullptr).files == 0 &&
                   keptSources.count(static_cast<int>(i)) == 0;
        if (done_[i])
            ++completed_;
    }
}

} // namespace ZelvioLib
