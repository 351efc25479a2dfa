#pragma once
#include "base/SmartPtr.h"
#include "base/String.h"
#include "zelviolib/operations/CFileOperation.h"

namespace ZelvioLib {

class CFileInfo;
class CFolder;

// Moves one file. Within one mounted volume it is renamed; an existing destination
// is asked about and, when it may be replaced, stays in place until the moved file
// has its name (it then goes to the Trash). Between volumes or PCs the file is
// copied (CCopyFileParallelOperation) and its source deleted only when the copy
// succeeded, and only while the source is still the file it copied, unchanged
// (CCopiedSources); otherwise it stays, and the move is Skipped with its source kept.
class CMoveFileOperation : public virtual CFileOperation {
public:
    IFileSystem* get_WrittenFileSystem() override;
    // Checks "Argument SourceFolder is NULL", "Argument SourceFile is NULL",
    // "Argument DestFolder is NULL", "Argument DestFileName is NULL or empty".
    CMoveFileOperation(Base::SmartPtr<CFolder> SourceFolder, Base::SmartPtr<CFileInfo> SourceFile,
                       Base::SmartPtr<CFolder> DestFolder, const char16_t* DestFileName);

    // One unit within a volume; otherwise the file's size plus one, with the bytes
    // reserved at DestFolder.
    int PerformEstimation(std::uint64_t& units, CDiskSpaceEstimator* estimator) override;
    // The file, when it is moved by copy (to another volume or PC).
    FileCount get_FilesToCopy() override;

protected:
    ~CMoveFileOperation() override = default;

    OpResult PerformOperation() override;
    OpResult MoveByRename();

    Base::SmartPtr<CFolder> SourceFolder;
    Base::SmartPtr<CFileInfo> SourceFile;
    Base::SmartPtr<CFolder> DestFolder;
    Base::String DestFileName;

private:
    OpResult MoveByCopy();

    FileCount filesToCopy_; // as the estimate found it
};

} // namespace ZelvioLib
