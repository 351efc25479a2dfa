#pragma once
#include "base/SmartPtr.h"
#include "base/String.h"
#include "zelviolib/CFileOperation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Platform {
class ICanceled;
}

namespace ZelvioLib {

class CFileHandleGuard;
class CFileInfo;
class CFolder;
class CStagedFile;

// Copies one file from a folder to a folder, on the same PC or between the two, in
// 1 MiB blocks on the calling thread, and gives the copy the source's last-write
// time and permission bits.
//
// The copy is written under a temporary name beside the destination and takes the
// real name only when it is complete: an existing destination is asked about first
// and stays as it was until then; a copy that fails, is skipped or is cancelled
// leaves nothing under the destination's name.
//
// A copy may also be staged ahead, among others in flight (a folder copy's
// pipeline): StageAhead on any thread, later PlaceAhead on the operation's own
// thread. Execute after a failed placement makes the copy as always.
class CCopyFileOperation : public virtual CFileOperation {
public:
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

    // For a destination known not to exist: copies the file under its temporary name
    // with no question, no progress and no error prompt, and keeps that copy, whole,
    // closed and with its time, for PlaceAhead (or discards it when the operation goes
    // before that; a peer that goes away deletes the temporary files it was given).
    // Any thread, one at a time; canceled may be null. False when the copy failed or
    // was cancelled: nothing of it is left then.
    bool StageAhead(Platform::ICanceled* canceled);
    // After StageAhead succeeded: gives the staged copy its permission bits and its
    // real name, never over a file that took that name meanwhile. False, with the
    // staged copy discarded, when that failed (or nothing was staged).
    bool PlaceAhead();
    // The bytes StageAhead copied.
    std::uint64_t get_BytesAhead() const { return bytesAhead; }

protected:
    ~CCopyFileOperation() override;

    int TryOperation() override;
    // "Error copying '<source>'\n to '<destination>'" and the system's text.
    Base::String GetErrorText() override;

    Base::String GetSourcePath() const;
    Base::String GetDestPath() const;
    // Asks whether an existing destination may be overwritten. 1 to go on (replace
    // tells whether there is a file to replace); 0 when the user said No (skip) or
    // Cancel (abort), with pendingAction set accordingly.
    int ConfirmOverwrite(const Base::String& destPath, bool& replace);
    // Ends a copy whose bytes are all written: CloseCopy, then puts the staged file in
    // place. Nonzero on success; otherwise lastError is set.
    int FinishCopy(CStagedFile& staged, std::vector<CFileHandleGuard>& destHandles, bool replace);
    // Sets the source's last-write time through the first handle and closes every
    // destination handle. Nonzero on success; otherwise lastError is set.
    int CloseCopy(std::vector<CFileHandleGuard>& destHandles);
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

    std::unique_ptr<CStagedFile> ahead; // the copy StageAhead made, until PlaceAhead
    std::uint64_t bytesAhead = 0;
};

} // namespace ZelvioLib
