#pragma once
#include "base/List.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "base/WinTypes.h"
#include "zelviolib/operations/CFileOperation.h"

#include <cstdint>

namespace ZelvioLib {

class CFolder;
class IFileSystem;

// Counts the files and folders of a selection and the bytes the files take, for a
// properties page. Symbolic links are not followed and their targets not counted.
// The counts reach the caller as the progress text "files|folders|size|bytes",
// at most every 250 ms while counting and always at the end; nothing is ticked.
class CGetSizeOperation : public virtual CFileOperation {
public:
    using PathList = Base::List<Base::String>;

    // Full paths on pFileSystem. Checks "Argument pFileSystem is NULL", "Argument
    // Folders is NULL", "Argument Files is NULL".
    CGetSizeOperation(IFileSystem* pFileSystem, Base::SmartPtr<PathList> Folders, Base::SmartPtr<PathList> Files);

    // One unit; nothing is reserved.
    int PerformEstimation(std::uint64_t& units, CDiskSpaceEstimator* estimator) override;

    int get_FileCount() const { return FileCount; }
    int get_FolderCount() const { return FolderCount; }
    std::uint64_t get_TotalSize() const { return TotalSize; }

protected:
    ~CGetSizeOperation() override = default;

    // Success, or Failed when a folder could not be walked whole (the others still
    // are) or the count was cancelled while walking; Canceled when cancelled among
    // the files.
    OpResult PerformOperation() override;
    // Counts a folder tree; 0 when part of it could not be read. A null folder throws
    // ArgumentNullException "Argument Folder is NULL".
    int GetSize(CFolder* folder);
    void ReportProgress(int force);

    int FileCount = 0;
    int FolderCount = 0;
    std::uint64_t TotalSize = 0;
    DWORD lastReport = 0;
    IFileSystem* pFileSystem;
    Base::SmartPtr<PathList> Folders;
    Base::SmartPtr<PathList> Files;
};

} // namespace ZelvioLib
