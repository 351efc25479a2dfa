/*
 * Splits the copy of a large file into sections that run at once on a shared worker pool, and
 * leaves smaller files to the base class. TryOperation settles the overwrite question first;
 * CopySections then gives each section its own pair of positioned handles, runs them all as work
 * items and merges their outcomes. The sections report progress and look for a cancel through the
 * operation they belong to. Only when every section has succeeded is the staged file finished and
 * put under its real name.
 */
#include "zelviolib/operations/CCopyFileParallelOperation.h"

#include "base/List.h"
#include "base/ScopeLock.h"
#include "platform/LastError.h"
#include "platform/WorkerParallelPool.h"
#include "zelviolib/model/CArgumentChecks.h"
#include "zelviolib/model/CFileHandleGuard.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/model/CFolder.h"
#include "zelviolib/operations/CStagedFile.h"
#include "zelviolib/model/FileSystemDefs.h"
#include "zelviolib/model/IFileSystem.h"

#include <algorithm>
#include <vector>

namespace ZelvioLib {

namespace {

LARGE_INTEGER Distance(std::uint64_t offset) {
    LARGE_INTEGER distance {};
    distance.QuadPart = static_cast<std::int64_t>(offset);
    return distance;
}

} // namespace

// ---- One section ----

CCopyFileParallelOperation::CCopyFileSectionWorkItem::CCopyFileSectionWorkItem(
    CCopyFileParallelOperation* fileOperation, HANDLE srcHandle, HANDLE destHandle, IFileSystem* srcFileSystem,
    IFileSystem* destFileSystem, std::uint64_t offset, std::uint64_t length)
    : fileOperation(CArgumentChecks::NotNull(fileOperation, u"Argument fileOperation is NULL")), srcHandle(srcHandle),
      destHandle(destHandle), srcFileSystem(CArgumentChecks::NotNull(srcFileSystem, u"Argument srcFileSystem is NULL")),
      destFileSystem(CArgumentChecks::NotNull(destFileSystem, u"Argument destFileSystem is NULL")), offset(offset),
      length(length) {}

// The result is kept in the item because CopySections reads it after the pool has run; it starts
// at 0, so an item that was never run counts as failed.
int CCopyFileParallelOperation::CCopyFileSectionWorkItem::Execute(Base::SmartPtr<Platform::CEvent> cancelEvent) {
    result = CopySection(cancelEvent.get());
    return result;
}

int CCopyFileParallelOperation::CCopyFileSectionWorkItem::CopySection(Platform::CEvent* cancelEvent) {
    // A stop returns 0 and leaves lastError at 0, which keeps it apart from a failed read or
    // write.
    auto stopping = [&] {
        return (cancelEvent != nullptr && cancelEvent->IsSignalled()) || fileOperation->SectionCanceled();
    };
    if (stopping())
        return 0;
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(length, kSectionBufferSize)));
    std::uint64_t remaining = length;
    while (remaining != 0) {
        if (stopping())
            return 0;
        // Never more than the buffer holds, as remaining starts at length and only shrinks. A
        // section of 13107200 bytes takes twelve full blocks and one of 524288 when every read is
        // full; a shorter read just means another round.
        const DWORD count = static_cast<DWORD>(std::min<std::uint64_t>(remaining, kSectionBufferSize));
        DWORD read = 0;
        if (!srcFileSystem->ReadFile_(srcHandle, buffer.data(), count, &read)) {
            lastError = srcFileSystem->GetLastError();
            return 0;
        }
        if (read == 0) {
            // The source ended inside this section: the copy would have a hole.
            lastError = ERROR_HANDLE_EOF;
            return 0;
        }
        DWORD written = 0;
        if (!destFileSystem->WriteFile_(destHandle, buffer.data(), read, &written)) {
            lastError = destFileSystem->GetLastError();
            return 0;
        }
        // The source handle has already moved on by `read` bytes, so going on after a short write
        // would put the following bytes at the wrong place.
        if (written != read)
            return 0;
        fileOperation->SectionTick(written);
        remaining -= written;
    }
    return 1;
}

// ---- The operation ----

CCopyFileParallelOperation::CCopyFileParallelOperation(Base::SmartPtr<CFolder> sourceFolder,
                                                       Base::SmartPtr<CFileInfo> sourceFile,
                                                       Base::SmartPtr<CFolder> destFolder)
    : CCopyFileOperation(sourceFolder, sourceFile, destFolder) {}

// CCopyFileOperation is a virtual base, so this initialiser counts only when the object is of this
// very class; a class derived from it has to initialise CCopyFileOperation itself.
CCopyFileParallelOperation::CCopyFileParallelOperation(Base::SmartPtr<CFolder> sourceFolder,
                                                       Base::SmartPtr<CFileInfo> sourceFile,
                                                       Base::SmartPtr<CFolder> destFolder, const char16_t* destFileName)
    : CCopyFileOperation(sourceFolder, sourceFile, destFolder, destFileName) {}

void CCopyFileParallelOperation::SectionTick(std::uint64_t units) {
    Base::ScopeLock guard(&tickLock);
    Tick(units);
}

int CCopyFileParallelOperation::SectionCanceled() { return IsCanceled(); }

int CCopyFileParallelOperation::TryOperation() {
    if (SourceFile->get_Size() <= kThreshold)
        return CCopyFileOperation::TryOperation();
    // Some failures below set no error, and the merge in CopySections tests for 0, so a code from
    // an earlier attempt must not linger.
    lastError = 0;
    const Base::String sourcePath = GetSourcePath();
    const Base::String destPath = GetDestPath();
    bool replace = false;
    if (!ConfirmOverwrite(destPath, replace))
        return 0;
    SetProgressText(Base::String::Format(description, sourcePath));
    return CopySections(sourcePath, destPath, replace);
}

int CCopyFileParallelOperation::CopySections(const Base::String& sourcePath, const Base::String& destPath,
                                             bool replace) {
    IFileSystem* sourceFs = SourceFolder->get_FileSystem();
    IFileSystem* destFs = DestFolder->get_FileSystem();
    const std::uint64_t size = SourceFile->get_Size();
    const std::uint64_t base = size / kSections;
    // Declared before the handles, so that on every way out the handles are closed
    // before the temporary file is discarded.
    CStagedFile staged(destFs, destPath);
    std::vector<CFileHandleGuard> sources;
    std::vector<CFileHandleGuard> dests;
    // Holds a reference to each item next to the pool's list, so that the results can still be
    // read after ExecuteAll.
    std::vector<Base::SmartPtr<CCopyFileSectionWorkItem>> sections;
    auto items = Base::MakeSmart<Platform::CWorkerParallelPool::ItemList>();
    for (int i = 0; i < kSections; ++i) {
        const std::uint64_t offset = base * i;
        // The last section takes the remainder. For 104857601 bytes base is 13107200: seven
        // sections of that size, then one of 13107201 starting at 91750400.
        const std::uint64_t length = i + 1 < kSections ? base : size - base * (kSections - 1);
        // Each section needs a handle of its own because the file position belongs to the handle.
        // FILE_SHARE_READ lets the later opens of the same file succeed beside the earlier ones.
        sources.emplace_back(sourceFs, sourceFs->CreateFile_(sourcePath, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                                             FILE_FLAG_SEQUENTIAL_SCAN));
        if (!sources.back().IsOpen() ||
            (offset != 0 &&
             !sourceFs->SetFilePointerEx_(sources.back().get(), Distance(offset), nullptr, FILE_BEGIN))) {
            lastError = sourceFs->GetLastError();
            return 0;
        }
        // The first round creates the temporary file and the others open that same file, so
        // section 0 has to come first.
        dests.emplace_back(destFs, i == 0 ? staged.Create(FILE_FLAG_SEQUENTIAL_SCAN)
                                          : staged.OpenAnother(FILE_FLAG_SEQUENTIAL_SCAN));
        if (!dests.back().IsOpen() ||
            (offset != 0 && !destFs->SetFilePointerEx_(dests.back().get(), Distance(offset), nullptr, FILE_BEGIN))) {
            lastError = destFs->GetLastError();
            return 0;
        }
        sections.push_back(Base::MakeSmart<CCopyFileSectionWorkItem>(this, sources.back().get(), dests.back().get(),
                                                                     sourceFs, destFs, offset, length));
        items->Add(sections.back());
    }
    Base::SmartPtr<Platform::CWorkerParallelPool> pool = Platform::CWorkerParallelPool::GetGlobalPool();
    // The handles and items belong to this call and the results are read next, so this relies on
    // ExecuteAll returning only when every item has ended.
    if ((!pool->IsStarted() && !pool->Start(kSections)) || !pool->ExecuteAll(items))
        return 0;
    int ok = 1;
    for (const auto& section : sections)
        if (section->get_Result() == 0 || section->get_LastError() != 0) {
            ok = 0;
            // A later section's error replaces an earlier one's.
            if (section->get_LastError() != 0 || lastError == 0)
                lastError = section->get_LastError();
        }
    if (!ok)
        return 0;
    // The items still hold the raw source handles, but all of them have run by now. The
    // destination handles stay open, as FinishCopy needs them and closes them itself.
    sources.clear();
    return FinishCopy(staged, dests, replace ? CStagedFile::Placing::Replace : CStagedFile::Placing::Free);
}

} // namespace ZelvioLib
