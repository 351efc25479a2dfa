/*
 * Copies one file by writing a staged file and committing it to its name only once its data and
 * write time are set and its handles are closed. TryOperation is the attempt that may ask about
 * overwriting and shows progress; CopyAhead makes the same copy without either, and UndoAhead
 * takes its result back. Both go through OpenSource, CopyAll and FinishCopy. The steps return 1 or
 * 0, and lastError tells a file system failure from a stop by the user, which leaves it 0.
 */
#include "zelviolib/operations/CCopyFileOperation.h"

#include "platform/FileSystem.h"
#include "platform/ICanceled.h"
#include "zelviolib/model/CArgumentChecks.h"
#include "zelviolib/operations/CDiskSpaceEstimator.h"
#include "zelviolib/model/CFileHandleGuard.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/model/CFolder.h"
#include "zelviolib/operations/CFileOperationChecks.h"
#include "zelviolib/operations/CStagedFile.h"
#include "zelviolib/operations/CSyncTexts.h"
#include "zelviolib/model/FileSystemDefs.h"

namespace ZelvioLib {

// DestFileName is read from sourceFile, so the null check in SourceFile's initializer has to run
// first; members are initialized in the order the class declares them, not the order written here.
CCopyFileOperation::CCopyFileOperation(Base::SmartPtr<CFolder> sourceFolder, Base::SmartPtr<CFileInfo> sourceFile,
                                       Base::SmartPtr<CFolder> destFolder)
    : SourceFolder(CArgumentChecks::NotNull(sourceFolder, u"Argument SourceFolder is NULL")),
      SourceFile(CArgumentChecks::NotNull(sourceFile, u"Argument SourceFile is NULL")),
      DestFolder(CArgumentChecks::NotNull(destFolder, u"Argument DestFolder is NULL")),
      DestFileName(sourceFile->get_Name()) {
    description = CSyncTexts::Get(CSyncTexts::Copying);
}

CCopyFileOperation::CCopyFileOperation(Base::SmartPtr<CFolder> sourceFolder, Base::SmartPtr<CFileInfo> sourceFile,
                                       Base::SmartPtr<CFolder> destFolder, const char16_t* destFileName)
    : SourceFolder(CArgumentChecks::NotNull(sourceFolder, u"Argument SourceFolder is NULL")),
      SourceFile(CArgumentChecks::NotNull(sourceFile, u"Argument SourceFile is NULL")),
      DestFolder(CArgumentChecks::NotNull(destFolder, u"Argument DestFolder is NULL")),
      DestFileName(CArgumentChecks::NotEmpty(destFileName, u"Argument DestFileName is NULL or empty")) {
    description = CSyncTexts::Get(CSyncTexts::Copying);
}

// Units are bytes, the same measure CopyBlocks passes to Tick, so a complete copy of an unchanged
// file ticks exactly this amount.
int CCopyFileOperation::PerformEstimation(std::uint64_t& units, CDiskSpaceEstimator* estimator) {
    units = SourceFile->get_Size();
    if (estimator != nullptr)
        estimator->AddBytes(SourceFile->get_Size(), DestFolder);
    return 1;
}

FileCount CCopyFileOperation::get_FilesToCopy() {
    // A symbolic link is passed over, never copied (and told so on its own).
    if (!CFileOperationChecks::IsCopyableFile(SourceFolder, SourceFile))
        return FileCount();
    return FileCount {1, SourceFile->get_Size()};
}

Base::String CCopyFileOperation::GetSourcePath() const {
    return Platform::CFileSystem::Combine(SourceFolder->get_DirFullPath(), SourceFile->get_Name());
}

Base::String CCopyFileOperation::GetDestPath() const {
    return Platform::CFileSystem::Combine(DestFolder->get_DirFullPath(), DestFileName);
}

// Returns 1 to go on, with replace telling whether a file is already there. On 0 the user
// declined, and pendingAction holds the choice: No skips this file, any other answer but Yes
// aborts.
int CCopyFileOperation::ConfirmOverwrite(const Base::String& destPath, bool& replace) {
    replace = DestFolder->get_FileSystem()->FileExists(destPath) != FALSE;
    if (!replace)
        return 1;
    const Answer answer = AskOverwrite(DestFolder, DestFileName);
    if (answer == Yes)
        return 1;
    pendingAction = answer == No ? ErrorActionSkip : ErrorActionAbort;
    return 0;
}

OpResult CCopyFileOperation::PerformOperation() {
    if (!CFileOperationChecks::IsCopyableFile(SourceFolder, SourceFile))
        return PassOverLink(SourceFolder, SourceFile->get_Name(), LinkNotice::User);
    const OpResult result = CFileOperation::PerformOperation();
    if (result == Success) {
        // Only a successful copy is recorded. SourceFile is the entry taken before the copying
        // began, so a source changed since then will not match its record.
        RecordWritten(DestFolder->get_FileSystem(), GetDestPath(), SourceFile->get_Size());
        RecordCopied(SourceFolder->get_FileSystem(), GetSourcePath(), *SourceFile);
    }
    return result;
}

int CCopyFileOperation::TryOperation() {
    // An error left from an earlier attempt would make FinishCopy fail, as it refuses to commit
    // while lastError is set.
    lastError = 0;
    const Base::String sourcePath = GetSourcePath();
    const Base::String destPath = GetDestPath();
    bool replace = false;
    // Asked before anything is opened, so a refusal leaves no staged file behind.
    if (!ConfirmOverwrite(destPath, replace))
        return 0;
    IFileSystem* sourceFs = SourceFolder->get_FileSystem();
    IFileSystem* destFs = DestFolder->get_FileSystem();
    CFileHandleGuard source(sourceFs, OpenSource(sourcePath));
    if (!source.IsOpen()) {
        lastError = sourceFs->GetLastError();
        return 0;
    }
    // Declared before the handles: locals are destroyed in reverse order, so on an early return
    // the handles go before the staged file does.
    CStagedFile staged(destFs, destPath);
    std::vector<CFileHandleGuard> dest;
    dest.emplace_back(destFs, staged.Create(FILE_FLAG_SEQUENTIAL_SCAN));
    if (!dest[0].IsOpen()) {
        lastError = destFs->GetLastError();
        return 0;
    }
    SetProgressText(Base::String::Format(description, sourcePath));
    if (!CopyBlocks(source.get(), dest[0].get()))
        return 0;
    return FinishCopy(staged, dest, replace ? CStagedFile::Placing::Replace : CStagedFile::Placing::Free);
}

// Sharing for reading only: under the Win32 rules the open fails while another program has the
// file open for writing, and no one can start writing to it during the copy.
HANDLE CCopyFileOperation::OpenSource(const Base::String& sourcePath) {
    IFileSystem* sourceFs = SourceFolder->get_FileSystem();
    return sourceFs->CreateFile_(sourcePath, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
}

int CCopyFileOperation::CopyBlocks(HANDLE source, HANDLE dest) {
    // An empty file never reaches the callback below, so this is the one cancel check it gets
    // here.
    if (IsCanceled())
        return 0;
    return CopyAll(source, dest, [this](DWORD written) {
        Tick(written);
        return !IsCanceled();
    });
}

// Copies until a read returns 0 bytes: a file of two and a half blocks takes three writes and a
// fourth, empty read. A failed read or write sets lastError; a short write, or afterBlock
// returning false, gives 0 and leaves it as it was.
int CCopyFileOperation::CopyAll(HANDLE source, HANDLE dest, const std::function<bool(DWORD written)>& afterBlock) {
    IFileSystem* sourceFs = SourceFolder->get_FileSystem();
    IFileSystem* destFs = DestFolder->get_FileSystem();
    // One per thread: copies staged ahead run on several threads at once.
    thread_local std::vector<char> buffer;
    buffer.resize(kBlockSize);
    for (;;) {
        DWORD read = 0;
        if (!sourceFs->ReadFile_(source, buffer.data(), kBlockSize, &read)) {
            lastError = sourceFs->GetLastError();
            return 0;
        }
        if (read == 0)
            return 1;
        DWORD written = 0;
        if (!destFs->WriteFile_(dest, buffer.data(), read, &written)) {
            lastError = destFs->GetLastError();
            return 0;
        }
        if (written != read || !afterBlock(written))
            return 0;
    }
}

// Asks nothing and shows no progress, so it can run on a worker thread. On false nothing is marked
// as placed, and the caller may make the copy again through the normal path. A null cancelSource
// means the copy cannot be stopped midway.
bool CCopyFileOperation::CopyAhead(Platform::ICanceled* cancelSource) {
    placedAhead = false;
    bytesAhead = 0;
    lastError = 0;
    auto stopped = [cancelSource] { return cancelSource != nullptr && cancelSource->IsCanceled() != 0; };
    if (stopped())
        return false;
    IFileSystem* sourceFs = SourceFolder->get_FileSystem();
    IFileSystem* destFs = DestFolder->get_FileSystem();
    CFileHandleGuard source(sourceFs, OpenSource(GetSourcePath()));
    if (!source.IsOpen())
        return false;
    CStagedFile staged(destFs, GetDestPath());
    std::vector<CFileHandleGuard> dest;
    dest.emplace_back(destFs, staged.Create(FILE_FLAG_SEQUENTIAL_SCAN));
    if (!dest[0].IsOpen())
        return false;
    const int copied = CopyAll(source.get(), dest[0].get(), [this, &stopped](DWORD written) {
        // Added up here in place of Tick, so that the caller can report the progress later, when
        // this copy's turn comes.
        bytesAhead += written;
        return !stopped();
    });
    // Its operation may take it back until its turn comes.
    placedAhead = copied && FinishCopy(staged, dest, CStagedFile::Placing::Ahead);
    return placedAhead;
}

// Does nothing unless CopyAhead put the file in place. The flag is cleared first, so a second call
// cannot remove whatever has come to that name since.
void CCopyFileOperation::UndoAhead() {
    if (!placedAhead)
        return;
    placedAhead = false;
    TakeBack(DestFolder->get_FileSystem(), GetDestPath(), false);
}

int CCopyFileOperation::FinishCopy(CStagedFile& staged, std::vector<CFileHandleGuard>& destHandles,
                                   CStagedFile::Placing placing) {
    IFileSystem* destFs = DestFolder->get_FileSystem();
    const FILETIME lastWrite = SourceFile->get_LastWriteTime();
    // Set after the last write, since writing would move the time on again; the two null arguments
    // leave the creation and access times alone.
    if (!destFs->SetFileTime_(destHandles.front().get(), nullptr, nullptr, &lastWrite)) {
        lastError = destFs->GetLastError();
        return 0;
    }
    // Every handle is closed even after one fails, and the first error is the one kept. A failed
    // close can mean that data was not stored, so the file is then not committed.
    for (CFileHandleGuard& handle : destHandles)
        if (!handle.Close() && lastError == 0)
            lastError = destFs->GetLastError();
    if (lastError != 0)
        return 0;
    // Comes after the closing, so none of these handles still holds the staged file open when it
    // is put at its name.
    lastError = staged.Commit(SourceFile->get_Attributes(), placing);
    return lastError == 0 ? 1 : 0;
}

// errorText is filled in before the base version runs, because that one returns the final text.
Base::String CCopyFileOperation::GetErrorText() {
    errorText = Base::String::Format(u"Error copying '%s'\n to '%s'", GetLocationText(SourceFolder, SourceFile),
                                     GetLocationText(DestFolder, DestFileName));
    return CFileOperation::GetErrorText();
}

IFileSystem* CCopyFileOperation::get_WrittenFileSystem() { return DestFolder->get_FileSystem(); }

} // namespace ZelvioLib
