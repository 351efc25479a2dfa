#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "base/WinTypes.h"
#include "zelviolib/operations/FileOperationDefs.h"
#include "zelviolib/operations/IErrorHandler.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace Platform {
class ICanceled;
class ISimpleProgress;
} // namespace Platform

namespace ZelvioLib {

class CCopiedSources;
class CDiskSpaceEstimator;
class CFileInfo;
class CFolder;
class CWrittenFiles;
class IFileSystem;

// One file operation the user asked for (copy, move, delete, size count), run once
// by CFileOperationsProcessor on the file-operation task's thread. The base holds
// what every operation shares: the retry loop around one attempt, the error prompt
// with the operation's own sentence and the system's text for the failed step,
// questions, progress and cancellation.
//
// progress, canceled and errorHandler are set only while Execute runs. Nothing here
// is locked: an operation runs on one thread (see CCopyFileParallelOperation for
// the one that ticks from several).
class CFileOperation : public virtual Base::Object {
public:
    // The work in progress units and, through estimator (may be null), the bytes the
    // destination needs. Nonzero when estimated; the base cannot estimate (0).
    virtual int PerformEstimation(std::uint64_t& units, CDiskSpaceEstimator* estimator);
    // Runs the operation: at once Canceled when canceled says so; otherwise
    // PerformOperation with the given progress and handler (an empty progress and a
    // CDefaultErrorHandler when they are null).
    virtual OpResult Execute(Platform::ISimpleProgress* progress, Platform::ICanceled* canceled,
                             IErrorHandler* handler);
    // A format with one %s, filled with the item's path for the progress text.
    virtual Base::String get_Description();
    virtual void set_Description(Base::String value);
    // 0: no progress text (sub-operations run silently inside another operation).
    virtual int get_Verbose();
    virtual void set_Verbose(int value);
    // The symbolic links met inside the operation's folders and passed over (each one
    // a line of the process log), its sub-operations' included; a link the user chose
    // is told at once and not counted. Read once the operation has ended.
    int get_LinksPassedOver() const;
    // The file system this operation writes copies to, whose writes a batch puts on
    // their devices (IFileSystem::FlushWrites) before it is told done; null for one
    // that copies nothing.
    virtual IFileSystem* get_WrittenFileSystem();
    // Where the files this operation (and each of its sub-operations) puts at their
    // names are recorded, until a flush of their file system settles them: the slot
    // `slot` of a batch's record (CFileOperationsProcessor sets it before Execute).
    // Without one the operation records into a record of its own, slot 0.
    void set_WrittenFiles(std::shared_ptr<CWrittenFiles> files, int slot);
    std::shared_ptr<CWrittenFiles> get_WrittenFiles();
    // The files the operation is to copy and their bytes, as its estimate found them
    // (PerformEstimation); nothing before it, and for an operation that copies nothing.
    virtual FileCount get_FilesToCopy();
    // The operation acts only while `condition` holds, judged anew before each attempt
    // (an operation that honours it: the deletions): once it does not, the operation ends
    // Skipped, with no question. Set before Execute.
    void set_OnlyWhile(std::function<bool()> condition);
    // Once it has ended: whether the operation is a move that copied and then kept its
    // sources where they were (its copy was not whole: a file passed over at a question
    // or an error, or its flush failed; or a source was no longer what it copied), so
    // that what it copied is not moved.
    bool get_KeptSources() const { return keptSources_; }

protected:
    CFileOperation() = default;
    ~CFileOperation() override = default;

    // The retry loop: TryOperation until it succeeds, asking HandleError after each
    // failure (unless the attempt decided the outcome in pendingAction): skip gives
    // Skipped, retry tries again, anything else Canceled. A cancel ends it Canceled.
    virtual OpResult PerformOperation();
    // One attempt; nonzero on success. The base succeeds.
    virtual int TryOperation();
    // Called before each retry.
    virtual void OnRetry();
    // Runs child with this operation's progress, cancel and handler, and counts the
    // links it passed over as this operation's. A null child throws
    // ArgumentNullException "Argument FileOperation is NULL".
    virtual OpResult ExecuteSubOperation(CFileOperation* child);
    virtual void ReportError(const char16_t* text);
    virtual Answer AskQuestion(QuestionType type, const char16_t* text);
    // The error prompt with GetErrorText and lastError; the user's error action.
    virtual int HandleError();
    virtual int AskErrorAction(const char16_t* text, int error);
    virtual DWORD get_LastError();
    // errorText, followed by a blank line and the system's text when lastError is set.
    virtual Base::String GetErrorText();
    virtual int IsCanceled();
    virtual void Tick(std::uint64_t units);
    // Shown only when verbose and the text is not empty.
    virtual void SetProgressText(const char16_t* text);

    // For a step with a retry loop of its own: records the failed step's error and
    // sentence and prompts. True to try again; otherwise outcome is Skipped or Canceled.
    bool AskRetry(DWORD error, const Base::String& text, OpResult& outcome);
    // A move by copy. Once `copy` succeeded, what was written to destFs is put on its
    // devices (CWrittenFiles::Settle, IFileSystem::FlushWrites), as a step with the
    // sentence `text`; only then does the sub-operation `deletion` remove the source, the
    // only copy until then. A failed flush holds back the deletion only where it failed a
    // file of this operation's (a file of another volume does not) or could not be asked:
    // then it prompts (AskRetry). The copies it failed are known lost, and a flush after
    // it has nothing of them left to confirm: trying again copies again. The copy's
    // outcome when it is no Success; after such a flush, what the user chose; otherwise
    // the deletion's outcome. In a batch that defers deletions (CWrittenFiles) the
    // deletion is handed to the batch instead, and the outcome is Success.
    //
    // Each attempt of `copy` records what it copied into a fresh CCopiedSources (handed
    // to its sub-operations), and the deletion, deferred or not, runs only while the
    // source `sourceName` in `sourceFolder` is still what was copied: otherwise the
    // source stays, the process log says which and why, and the outcome is Skipped with
    // get_KeptSources true (a deferred one tells the batch it did not delete).
    OpResult DeleteSourceOnceCopied(const std::function<OpResult()>& copy, IFileSystem* destFs,
                                    const Base::String& text, Base::SmartPtr<CFolder> sourceFolder,
                                    const Base::String& sourceName, Base::SmartPtr<CFileOperation> deletion);
    // For an attempt: false, with pendingAction set to skip, once the condition of
    // set_OnlyWhile no longer holds.
    bool StillDue();
    // "The file '<destination>' already exists. Do you want to overwrite it?"
    Answer AskOverwrite(CFolder* destFolder, const char16_t* destFileName);
    // A folder copied or moved into its own tree would copy itself without end (and a
    // move would then delete the copy with its source): when the destination folder
    // is the source folder or lies inside it, reports so and gives Failed; otherwise
    // Success.
    OpResult RefuseCopyIntoItself(CFolder* sourceBase, const char16_t* sourceName, CFolder* destBase,
                                  const char16_t* destName);

    // Who hears of a symbolic link passed over: the process log alone (a link met in
    // a folder's tree), or the user too (a link the user chose to copy).
    enum class LinkNotice { LogOnly, User };
    // Symbolic links are never followed nor copied: logs "Not copied: <link> (on
    // <computer>) is a symbolic link to <target>" and, with LinkNotice::User, tells the
    // user that links are not copied (a notice, not an error to try again); with
    // LinkNotice::LogOnly counts it for get_LinksPassedOver. Skipped.
    OpResult PassOverLink(CFolder* folder, const char16_t* name, LinkNotice notice);

    // Takes back an entry made ahead of its turn by an operation that then ended before
    // that turn: renamed to a name of the program's own, then deleted. The file system
    // judges by what the entry is, not by that name: a folder it made goes while empty
    // and to the Trash with whatever came into it; anything else goes to the Trash. A
    // failure is logged.
    static void TakeBack(IFileSystem* fileSystem, const Base::String& path, bool isFolder);
    // Records a file `bytes` long that this operation put at its name at path on
    // fileSystem (get_WrittenFiles, in the operation's slot).
    void RecordWritten(IFileSystem* fileSystem, const Base::String& path, std::uint64_t bytes);
    // Within a move by copy (DeleteSourceOnceCopied): the file at sourcePath on
    // fileSystem was copied from the entry `copied`; the folder at sourcePath was walked.
    // Nothing otherwise.
    void RecordCopied(IFileSystem* fileSystem, const Base::String& sourcePath, const CFileInfo& copied);
    void RecordWalked(const Base::String& sourcePath);

    // "<path> (on <computer>)": the folder, a name in it, or an entry in it.
    static Base::String GetLocationText(CFolder* folder);
    static Base::String GetLocationText(CFolder* folder, const char16_t* name);
    static Base::String GetLocationText(CFolder* folder, CFileInfo* file);

    Base::String errorText;
    DWORD lastError = 0;
    int pendingAction = 0;
    Platform::ISimpleProgress* progress = nullptr;
    Platform::ICanceled* canceled = nullptr;
    IErrorHandler* errorHandler = nullptr;
    Base::String description;
    int verbose = 1;

private:
    // Written on the operation's thread, read by the window once it has ended.
    std::atomic<int> linksPassedOver_{0};
    // The record of the files written and this operation's slot in it; made on first use
    // when no batch gave one. Set before Execute, on the operation's thread.
    std::shared_ptr<CWrittenFiles> writtenFiles_;
    int writtenSlot_ = 0;
    // What the current attempt of a move by copy copied from its source, handed to the
    // sub-operations like writtenFiles_; null outside a move. On the operation's thread.
    std::shared_ptr<CCopiedSources> copiedSources_;
    bool keptSources_ = false; // on the operation's thread, read once it has ended
    std::function<bool()> onlyWhile_; // set before Execute

    // DeleteSourceOnceCopied's last step, once the copy is on its devices: the deletion,
    // deferred or not, behind the check that the source is still what was copied.
    OpResult DeleteCopiedSource(Base::SmartPtr<CFolder> sourceFolder, const Base::String& sourceName,
                                Base::SmartPtr<CFileOperation> deletion);
    // Whether the source `name` in `folder` is still what `copied` recorded of it;
    // when not, logs which source stays and why.
    static bool IsSourceAsCopied(const CCopiedSources& copied, CFolder* folder, const Base::String& name);
};

} // namespace ZelvioLib
