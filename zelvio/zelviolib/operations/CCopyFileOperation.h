#pragma once
#include "base/SmartPtr.h"
#include "base/String.h"
#include "zelviolib/operations/CFileOperation.h"
#include "zelviolib/operations/CStagedFile.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Platform {
class ICanceled;
}

namespace ZelvioLib {

class CFileHandleGuard;
class CFileInfo;
class CFolder;

// Copies one file from a folder to a folder, on the same PC or between the two, in
// 1 MiB blocks on the calling thread, and gives the copy the source's last-write
// time and permission bits.
//
// The copy is written under a temporary name beside the destination and takes the
// real name only when it is complete: an existing destination is asked about first
// and stays as it was until then; a copy that fails, is skipped or is cancelled
// leaves nothing under the destination's name.
//
// A copy may also be made ahead, among others in flight (a folder copy's pipeline),
// where its destination is known to be free: CopyAhead on any thread.
class CCopyFileOperation : public virtual CFileOperation {
public:
    IFileSystem* get_WrittenFileSystem() override;
    // The size of one read and one write.
    static constexpr DWORD kBlockSize = 0x100000;

    // DestFileName := the source file's name. Null arguments throw
    // ArgumentNullException "Argument SourceFolder is NULL", "Argument SourceFile is
    // NULL", "Argument DestFolder is NULL", in that order.
    CCopyFileOperation(Base::SmartPtr<CFolder> SourceFolder, Base::SmartPtr<CFileInfo> SourceFile,
                       Base::SmartPtr<CFolder> DestFolder);
    // The same checks, then "Argument DestFileName is NULL or empty".
    CCopyFileOperation(Base::SmartPtr<CFolder> SourceFolder, Base::SmartPtr<CFileInfo> SourceFile,
                       Base::SmartPtr<CFolder> DestFolder, const char16_t* DestFileName);

    // The file's size in units and in bytes needed at DestFolder.
    int PerformEstimation(std::uint64_t& units, CDiskSpaceEstimator* estimator) override;
    // One file, the source's size.
    FileCount get_FilesToCopy() override;

    // For a destination known not to exist: copies the file under its temporary name
    // and puts it in place, never over a file that took the name meanwhile, with no
    // question, no progress and no error prompt. Any thread, one at a time; canceled
    // may be null. False when the copy failed or was cancelled: nothing of it is left
    // then, and Execute makes the copy as usual.
    bool CopyAhead(Platform::ICanceled* canceled);
    // Takes back the copy CopyAhead placed, for an operation that ended before that
    // copy's turn came: the file goes, for good, as if it had never been made. On the
    // operation's thread; nothing when nothing was placed.
    void UndoAhead();
    // The bytes CopyAhead copied.
    std::uint64_t get_BytesAhead() const { return bytesAhead; }
    // Where the copy is put: DestFileName in DestFolder.
    Base::String GetDestPath() const;

protected:
    ~CCopyFileOperation() override = default;

    // A symbolic link is passed over (and the user told); anything else is copied, and
    // once it is at its name recorded as written (RecordWritten) and, within a move, as
    // copied from SourceFile (RecordCopied).
    OpResult PerformOperation() override;
    int TryOperation() override;
    // "Error copying '<source>'\n to '<destination>'" and the system's text.
    Base::String GetErrorText() override;

    Base::String GetSourcePath() const;
    // Asks whether an existing destination may be overwritten. 1 to go on (replace
    // tells whether there is a file to replace); 0 when the user said No (skip) or
    // Cancel (abort), with pendingAction set accordingly.
    int ConfirmOverwrite(const Base::String& destPath, bool& replace);
    // Ends a copy whose bytes are all written: sets the source's last-write time
    // through timeHandle, closes every destination handle and puts the staged file in
    // place as `placing` says. Nonzero on success; otherwise lastError is set.
    int FinishCopy(CStagedFile& staged, std::vector<CFileHandleGuard>& destHandles, CStagedFile::Placing placing);
    HANDLE OpenSource(const Base::String& sourcePath);

    Base::SmartPtr<CFolder> SourceFolder;
    Base::SmartPtr<CFileInfo> SourceFile;
    Base::SmartPtr<CFolder> DestFolder;
    Base::String DestFileName;

private:
    // Copies the open source to the open destination until the end; 0 on a failure
    // (lastError set, or none for a short write) or a cancel.
    int CopyBlocks(HANDLE source, HANDLE dest);
    // Copies until the end of source, calling afterBlock with each block's size (false
    // stops the copy). 1 when complete; 0 on a failure (lastError set, or none for a
    // short write) or a stop.
    int CopyAll(HANDLE source, HANDLE dest, const std::function<bool(DWORD written)>& afterBlock);

    bool placedAhead = false;
    std::uint64_t bytesAhead = 0;
};

} // namespace ZelvioLib
