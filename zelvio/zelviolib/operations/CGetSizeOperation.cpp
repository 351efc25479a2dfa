/*
 * Walks the selected files first and then the selected folders, depth first, adding to totals kept
 * in fields that GetSize and ReportProgress share. The running totals go out as progress text,
 * held back by a steady clock, and one forced report sends the final ones. A run does not reset
 * the totals, so one object serves one count.
 */
#include "zelviolib/operations/CGetSizeOperation.h"

#include "platform/Util.h"
#include "zelviolib/model/CArgumentChecks.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/model/CFolder.h"
#include "zelviolib/model/FileSystemDefs.h"
#include "zelviolib/model/IFileSystem.h"

#include <chrono>

namespace ZelvioLib {

namespace {

constexpr DWORD kReportInterval = 250;

// Milliseconds of a steady clock, wrapping as a 32-bit tick count does.
DWORD TickCount() {
    return static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

} // namespace

CGetSizeOperation::CGetSizeOperation(IFileSystem* fileSystem, Base::SmartPtr<PathList> folders,
                                     Base::SmartPtr<PathList> files)
    : pFileSystem(CArgumentChecks::NotNull(fileSystem, u"Argument pFileSystem is NULL")),
      Folders(CArgumentChecks::NotNull(folders, u"Argument Folders is NULL")),
      Files(CArgumentChecks::NotNull(files, u"Argument Files is NULL")) {}

int CGetSizeOperation::PerformEstimation(std::uint64_t& units, CDiskSpaceEstimator* /*estimator*/) {
    units = 1;
    return 1;
}

OpResult CGetSizeOperation::PerformOperation() {
    for (const Base::String& path : *Files) {
        if (IsCanceled())
            return Canceled;
        // A path for which no file information comes back is left out of the counts and does not
        // make the result Failed.
        if (Base::SmartPtr<CFileInfo> file = pFileSystem->GetFileInfo(path)) {
            ++FileCount;
            TotalSize += file->get_Size();
        }
    }
    OpResult result = Success;
    // A folder that is gone is passed over, while one that GetSize cannot walk whole turns the
    // result to Failed without stopping the loop.
    for (const Base::String& path : *Folders)
        if (pFileSystem->FolderExists(path) && !GetSize(Base::MakeSmart<CFolder>(path, pFileSystem)))
            result = Failed;
    ReportProgress(1);
    return result;
}

int CGetSizeOperation::GetSize(CFolder* folder) {
    CArgumentChecks::NotNull(folder, u"Argument Folder is NULL");
    if (IsCanceled())
        return 0;
    const DWORD attributes = pFileSystem->GetFileAttributes_(folder->get_DirFullPath());
    // INVALID_FILE_ATTRIBUTES has all bits set and would pass the directory test, so it is
    // compared on its own.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return 0;
    // A link returns 1 before it is counted: a link back to a parent folder cannot make the
    // recursion endless.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return 1;
    ++FolderCount;
    ReportProgress(0);
    Base::SmartPtr<IFileSystem::FileInfoList> files = folder->GetFiles();
    if (files.IsNull())
        return 0;
    for (const Base::SmartPtr<CFileInfo>& file : *files) {
        if ((file->get_Attributes() & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            continue;
        ++FileCount;
        TotalSize += file->get_Size();
        ReportProgress(0);
    }
    Base::SmartPtr<CFolder::FolderList> subFolders = folder->GetSubFolders();
    if (subFolders.IsNull())
        return 0;
    // A subfolder that fails is remembered, and its siblings are still counted.
    int result = 1;
    for (const Base::SmartPtr<CFolder>& subFolder : *subFolders)
        if (!GetSize(subFolder))
            result = 0;
    return result;
}

void CGetSizeOperation::ReportProgress(int force) {
    const DWORD now = TickCount();
    // The unsigned subtraction stays right when the tick count wraps: with lastReport at
    // 4294967196 and now at 200 the difference is 300, so a report is due.
    if (!force && now - lastReport <= kReportInterval)
        return;
    SetProgressText(Base::String::Format(u"%d|%d|%s|%s", FileCount, FolderCount,
                                         Platform::CUtil::FormatByteSize(TotalSize),
                                         Platform::CUtil::FormatNumber(static_cast<std::int64_t>(TotalSize))));
    lastReport = now;
}

} // namespace ZelvioLib
