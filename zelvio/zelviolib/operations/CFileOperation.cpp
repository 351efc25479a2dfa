/*
 * Runs an operation from start to result and gives derived operations common tools for prompts,
 * progress, moves and links. Execute installs the progress sink, cancel source and error handler
 * for the length of one call, then PerformOperation repeats TryOperation as the handler decides.
 * Operations nest through ExecuteSubOperation, which passes on those three objects and the records
 * of written files and copied sources. A move goes through DeleteSourceOnceCopied, which copies
 * and flushes before the source is deleted or its deletion deferred. A failed attempt reaches the
 * prompt through lastError, errorText and pendingAction.
 */
#include "zelviolib/operations/CFileOperation.h"

#include "base/CLog.h"
#include "base/Exception.h"
#include "platform/LastError.h"
#include "platform/EmptyProgress.h"
#include "platform/FileSystem.h"
#include "platform/ICanceled.h"
#include "platform/ISimpleProgress.h"
#include "platform/Util.h"
#include "zelviolib/operations/CCopiedSources.h"
#include "zelviolib/operations/CDefaultErrorHandler.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/operations/CFileOperationChecks.h"
#include "zelviolib/operations/CSyncTexts.h"
#include "zelviolib/operations/CWrittenFiles.h"
#include "zelviolib/model/CFolder.h"
#include "zelviolib/model/CStagingNames.h"
#include "zelviolib/model/IFileSystem.h"

namespace ZelvioLib {

namespace {

// Clears the pointers Execute set when it ends, also by an exception (a file system
// whose peer was lost), so that nothing keeps pointing at the caller's objects.
class ExecutionScope {
public:
    ExecutionScope(Platform::ISimpleProgress*& progress, Platform::ICanceled*& canceled, IErrorHandler*& handler)
        : progress_(progress), canceled_(canceled), handler_(handler) {}
    ~ExecutionScope() {
        progress_ = nullptr;
        canceled_ = nullptr;
        handler_ = nullptr;
    }
    ExecutionScope(const ExecutionScope&) = delete;
    ExecutionScope& operator=(const ExecutionScope&) = delete;

private:
    // References to the operation's own fields, so the destructor clears those fields and not
    // copies. The operation must therefore outlive the scope.
    Platform::ISimpleProgress*& progress_;
    Platform::ICanceled*& canceled_;
    IErrorHandler*& handler_;
};

} // namespace

// The default leaves units untouched and returns 0; operations with work to announce override it,
// as the deletions do with one unit and 1.
int CFileOperation::PerformEstimation(std::uint64_t& /*units*/, CDiskSpaceEstimator* /*estimator*/) { return 0; }

OpResult CFileOperation::Execute(Platform::ISimpleProgress* progressSink, Platform::ICanceled* cancelSource,
                                 IErrorHandler* handler) {
    // Set up before the first return, so the fields are cleared on each way out, including the
    // early Canceled.
    ExecutionScope scope(progress, canceled, errorHandler);
    canceled = cancelSource;
    if (IsCanceled())
        return Canceled;
    // Holds the substitute sink for the whole call, because progress is only a raw pointer.
    // defaultHandler does the same for the error handler.
    Base::SmartPtr<Platform::ISimpleProgress> emptyProgress;
    if (progressSink == nullptr)
        progressSink = emptyProgress = Platform::CEmptyProgress::Instance();
    Base::SmartPtr<IErrorHandler> defaultHandler;
    if (handler == nullptr)
        handler = defaultHandler = Base::MakeSmart<CDefaultErrorHandler>();
    progress = progressSink;
    errorHandler = handler;
    return PerformOperation();
}

Base::String CFileOperation::get_Description() { return description; }
void CFileOperation::set_Description(Base::String value) { description = value; }
int CFileOperation::get_Verbose() { return verbose; }
void CFileOperation::set_Verbose(int value) { verbose = value; }

// Example: the first attempt fails with pendingAction 0, HandleError answers retry, OnRetry runs
// and the second attempt succeeds, giving Success. An attempt may also set pendingAction itself,
// as StillDue does, and then no prompt appears. Cancellation is checked before the prompt, so a
// canceled operation does not ask about its last error.
OpResult CFileOperation::PerformOperation() {
    pendingAction = 0;
    if (TryOperation())
        return Success;
    for (;;) {
        if (IsCanceled())
            return Canceled;
        if (pendingAction == 0)
            pendingAction = HandleError();
        if (pendingAction == ErrorActionSkip)
            return Skipped;
        // Abort and any value other than skip or retry end the operation as Canceled.
        if (pendingAction != ErrorActionRetry)
            return Canceled;
        OnRetry();
        // Cleared before the next attempt, since the old answer would otherwise be taken for the
        // answer to a new failure.
        pendingAction = 0;
        if (TryOperation())
            return Success;
    }
}

int CFileOperation::TryOperation() { return 1; }

void CFileOperation::OnRetry() {}

// Meant to be called while this operation is executing: outside Execute the three pointers handed
// on are null, and the child would run with the silent default handler. The records must be set
// before the child runs, because it writes to them as it copies.
OpResult CFileOperation::ExecuteSubOperation(CFileOperation* child) {
    if (child == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument FileOperation is NULL");
    // What the child puts at its names is this operation's.
    child->set_WrittenFiles(get_WrittenFiles(), writtenSlot_);
    // And what it copies within a move is the move's.
    child->copiedSources_ = copiedSources_;
    const OpResult result = child->Execute(progress, canceled, errorHandler);
    linksPassedOver_ += child->get_LinksPassedOver();
    return result;
}

int CFileOperation::get_LinksPassedOver() const { return linksPassedOver_; }

void CFileOperation::ReportError(const char16_t* text) {
    if (errorHandler != nullptr)
        errorHandler->ReportError(text);
}

Answer CFileOperation::AskQuestion(QuestionType type, const char16_t* text) {
    return errorHandler != nullptr ? errorHandler->AskQuestion(type, text) : Cancel;
}

int CFileOperation::HandleError() {
    // The text is built first because overrides of GetErrorText, such as those of the deletions,
    // fill errorText at that point.
    const Base::String text = GetErrorText();
    const DWORD error = get_LastError();
    return AskErrorAction(text, static_cast<int>(error));
}

int CFileOperation::AskErrorAction(const char16_t* text, int error) {
    return errorHandler != nullptr ? errorHandler->AskErrorAction(text, error) : ErrorActionAbort;
}

DWORD CFileOperation::get_LastError() { return lastError; }

// With no error code the text stands alone, without a system message. errorText is passed as an
// argument to %s, so a percent sign in a path is not read as a format.
Base::String CFileOperation::GetErrorText() {
    if (lastError == 0)
        return Base::String::Format(u"%s", errorText);
    return Base::String::Format(u"%s\n\n%s", errorText, Platform::CUtil::GetErrorMessage(lastError));
}

int CFileOperation::IsCanceled() { return canceled != nullptr ? canceled->IsCanceled() : 0; }

void CFileOperation::Tick(std::uint64_t units) {
    if (progress != nullptr)
        progress->Tick(units);
}

// Shows nothing unless verbose is set, which is how DeleteCopiedSource keeps the deletion step of
// a move from changing the progress text.
void CFileOperation::SetProgressText(const char16_t* text) {
    if (verbose != 0 && progress != nullptr && !Base::String::IsNullOrEmpty(text))
        progress->SetText(text);
}

// Lets a step inside an attempt use the same prompt as the retry loop. It returns true only for
// retry, leaving outcome untouched; skip gives Skipped and any other answer gives Canceled.
bool CFileOperation::AskRetry(DWORD error, const Base::String& text, OpResult& outcome) {
    lastError = error;
    errorText = text;
    const int action = HandleError();
    if (action == ErrorActionRetry)
        return true;
    outcome = action == ErrorActionSkip ? Skipped : Canceled;
    return false;
}

// Deletes the source of a move only after a round in which the copy succeeded, the flush was asked
// for and no file of this operation was lost. With 2 of 10 copies lost, the user is asked; retry
// forgets the recorded copies and runs the whole copy again, while skip or abort returns with
// keptSources_ set and the source in place.
OpResult CFileOperation::DeleteSourceOnceCopied(const std::function<OpResult()>& copy, IFileSystem* destFs,
                                                const Base::String& text, Base::SmartPtr<CFolder> sourceFolder,
                                                const Base::String& sourceName,
                                                Base::SmartPtr<CFileOperation> deletion) {
    const std::shared_ptr<CWrittenFiles> written = get_WrittenFiles();
    keptSources_ = false;
    for (;;) {
        // The source is judged by what this attempt copied alone.
        copiedSources_ = std::make_shared<CCopiedSources>();
        const OpResult copied = copy();
        if (copied != Success) {
            keptSources_ = true;
            return copied;
        }
        DWORD error = 0;
        const CWrittenFiles::Flush flush = written->Settle(destFs, error);
        // This operation's copies by their own volumes.
        const FileCount lost = written->NotReached(writtenSlot_, destFs);
        // Zero lost files are not enough when the flush is Unasked, so that case also goes to the
        // prompt.
        if (flush != CWrittenFiles::Flush::Unasked && lost.files == 0)
            break;
        // Looks for a code among the lost files when the flush gave none. If that finds nothing
        // either, ERROR_IO_DEVICE is used below, since a code of 0 would leave the prompt without
        // a system message.
        if (error == 0)
            written->FirstNotReached(destFs, error);
        // Said before the user chooses: trying again forgets these copies, which the disk
        // did not take (they are taken back from their names).
        Base::CLog::Instance().Write(1, u"%s: %I64u of %I64u copies did not reach the disk: %s", text, lost.files,
                                     written->Written(writtenSlot_, destFs).files,
                                     Platform::DescribeWin32Error(error != 0 ? error : ERROR_IO_DEVICE));
        OpResult outcome = Canceled;
        if (!AskRetry(error != 0 ? error : ERROR_IO_DEVICE, text, outcome)) {
            keptSources_ = true;
            return outcome;
        }
        // Copied again, the files are judged by the flush that covers them then.
        written->Forget(writtenSlot_, destFs);
    }
    return DeleteCopiedSource(sourceFolder, sourceName, deletion);
}

OpResult CFileOperation::DeleteCopiedSource(Base::SmartPtr<CFolder> sourceFolder, const Base::String& sourceName,
                                            Base::SmartPtr<CFileOperation> deletion) {
    const std::shared_ptr<CWrittenFiles> written = get_WrittenFiles();
    // Taken as a pointer of its own, so a deferred deletion still judges the source by this
    // attempt's record even if copiedSources_ is replaced later.
    const std::shared_ptr<const CCopiedSources> copied = copiedSources_;
    deletion->set_Verbose(0);
    // Judged again at each attempt: the user may save a source anew while an error box
    // about its deletion is open.
    deletion->set_OnlyWhile(
        [copied, sourceFolder, sourceName] { return IsSourceAsCopied(*copied, sourceFolder, sourceName); });
    // In a batch, the source goes only once the batch's last flush found every volume of
    // its copy whole (CWrittenFiles::DeferDeletion): a disk failing later in the batch
    // may take this copy with it. Until then the user may still save a source anew.
    if (written->get_DefersDeletions()) {
        // The lambda shares ownership of the deletion, which thus lives until the batch runs it.
        // It has no progress sink or cancel source by then, only the handler it is given. Success
        // here means that the deletion was handed over, not that the source is gone.
        written->DeferDeletion(writtenSlot_, [deletion](IErrorHandler* handler) {
            return deletion->Execute(nullptr, nullptr, handler);
        });
        return Success;
    }
    const OpResult deleted = ExecuteSubOperation(deletion);
    // A source changed since it was copied makes the deletion end as Skipped, which counts as kept
    // just like a failure.
    keptSources_ = deleted != Success;
    return deleted;
}

void CFileOperation::set_OnlyWhile(std::function<bool()> condition) { onlyWhile_ = std::move(condition); }

// Without a condition the operation is always due. Otherwise the skip set here makes
// PerformOperation end without a prompt, provided the caller returns 0 straight away.
// PerformOperation clears pendingAction before each attempt, so the condition decides afresh each
// time.
bool CFileOperation::StillDue() {
    if (!onlyWhile_ || onlyWhile_())
        return true;
    pendingAction = ErrorActionSkip;
    return false;
}

bool CFileOperation::IsSourceAsCopied(const CCopiedSources& copied, CFolder* folder, const Base::String& name) {
    Base::String why;
    if (copied.IsAsCopied(folder->get_FileSystem(), Platform::CFileSystem::Combine(folder->get_DirFullPath(), name),
                          why))
        return true;
    Base::CLog::Instance().Write(1, u"The source %s of a move stays where it is: %s", GetLocationText(folder, name),
                                 why);
    return false;
}

IFileSystem* CFileOperation::get_WrittenFileSystem() { return nullptr; }

void CFileOperation::set_WrittenFiles(std::shared_ptr<CWrittenFiles> files, int slot) {
    writtenFiles_ = std::move(files);
    writtenSlot_ = slot;
}

// Creates the record on first use, so an operation run on its own has one too. ExecuteSubOperation
// calls this before handing the record on, which makes parent and child write to the same object.
std::shared_ptr<CWrittenFiles> CFileOperation::get_WrittenFiles() {
    if (!writtenFiles_)
        writtenFiles_ = std::make_shared<CWrittenFiles>();
    return writtenFiles_;
}

FileCount CFileOperation::get_FilesToCopy() { return FileCount(); }

void CFileOperation::RecordWritten(IFileSystem* fileSystem, const Base::String& path, std::uint64_t bytes) {
    get_WrittenFiles()->Add(writtenSlot_, fileSystem, path, bytes);
}

// Records only within a move: copiedSources_ is null until DeleteSourceOnceCopied creates it or a
// parent operation passes its own down.
void CFileOperation::RecordCopied(IFileSystem* fileSystem, const Base::String& sourcePath, const CFileInfo& copied) {
    if (copiedSources_)
        copiedSources_->AddFile(fileSystem, sourcePath, copied);
}

void CFileOperation::RecordWalked(const Base::String& sourcePath) {
    if (copiedSources_)
        copiedSources_->AddFolder(sourcePath);
}

Answer CFileOperation::AskOverwrite(CFolder* destFolder, const char16_t* destFileName) {
    return AskQuestion(OverwriteFile,
                       Base::String::Format(u"The file '%s' already exists.\n\nDo you want to overwrite it?",
                                            GetLocationText(destFolder, destFileName)));
}

// Success means that the copy may go ahead. Copying /a/b to /a/b/c on one file system is reported
// and gives Failed, as the copy would land in the tree being read.
OpResult CFileOperation::RefuseCopyIntoItself(CFolder* sourceBase, const char16_t* sourceName, CFolder* destBase,
                                              const char16_t* destName) {
    const Base::String sourcePath = Platform::CFileSystem::Combine(sourceBase->get_DirFullPath(), sourceName);
    const Base::String destPath = Platform::CFileSystem::Combine(destBase->get_DirFullPath(), destName);
    if (!CFileOperationChecks::IsWithinTree(sourceBase->get_FileSystem(), sourcePath, destBase->get_FileSystem(),
                                            destPath))
        return Success;
    ReportError(Base::String::Format(u"The destination folder '%s' is inside the source folder '%s'.",
                                     GetLocationText(destBase, destName), GetLocationText(sourceBase, sourceName)));
    return Failed;
}

// Writes to the log in either case, then counts the link or reports it, but not both. Counted
// links are added up through ExecuteSubOperation, so the outermost operation knows the total. An
// unreadable target only shortens the text.
OpResult CFileOperation::PassOverLink(CFolder* folder, const char16_t* name, LinkNotice notice) {
    const Base::String location = GetLocationText(folder, name);
    const Base::String target =
        folder->get_FileSystem()->GetLinkTarget(Platform::CFileSystem::Combine(folder->get_DirFullPath(), name));
    const bool known = !target.IsNullOrEmpty();
    Base::CLog::Instance().WriteText(1, known ? Base::String::Format(u"Not copied: %s is a symbolic link to %s",
                                                                     location, target)
                                              : Base::String::Format(u"Not copied: %s is a symbolic link", location));
    if (notice == LinkNotice::LogOnly)
        ++linksPassedOver_;
    else
        ReportError(known ? Base::String::Format(u"'%s' is a symbolic link to '%s'.\n\n%s", location, target,
                                                 CSyncTexts::Get(CSyncTexts::LinksNotCopied))
                          : Base::String::Format(u"'%s' is a symbolic link.\n\n%s", location,
                                                 CSyncTexts::Get(CSyncTexts::LinksNotCopied)));
    return Skipped;
}

// Renames the item to an unused name in its own folder before deleting it, so the original name is
// free even if the deletion then fails. The conditions run in order and stop at the first failure:
// without an unused name nothing is touched. A failure is only logged, so callers do not learn of
// it.
void CFileOperation::TakeBack(IFileSystem* fileSystem, const Base::String& path, bool isFolder) {
    const Base::String aside = CStagingNames::UnusedPath(fileSystem, Platform::CUtil::GetStringBeforeLastWack(path),
                                                         CStagingNames::Kind::Part);
    if (aside.IsNull() || !fileSystem->RenameFile(path, aside) ||
        !(isFolder ? fileSystem->DeleteFolder(aside) : fileSystem->DeleteFile_(aside)))
        Base::CLog::Instance().Write(1, u"Cannot take back %s: %s", path,
                                     Platform::DescribeWin32Error(fileSystem->GetLastError()));
}

// Names the computer as well, because the same path can exist on both PCs.
Base::String CFileOperation::GetLocationText(CFolder* folder) {
    return Base::String::Format(u"%s (on %s)", folder->get_DirFullPath(), folder->get_FileSystem()->GetComputerName());
}

Base::String CFileOperation::GetLocationText(CFolder* folder, const char16_t* name) {
    return Base::String::Format(u"%s (on %s)", Platform::CFileSystem::Combine(folder->get_DirFullPath(), name),
                                folder->get_FileSystem()->GetComputerName());
}

Base::String CFileOperation::GetLocationText(CFolder* folder, CFileInfo* file) {
    return GetLocationText(folder, file->get_Name());
}

} // namespace ZelvioLib
