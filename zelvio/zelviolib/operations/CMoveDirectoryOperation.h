#pragma once
#include "base/SmartPtr.h"
#include "base/String.h"
#include "zelviolib/operations/CFileOperation.h"

namespace ZelvioLib {

class CFolder;

// Moves a folder tree. Within one mounted volume, to a name that is free, it is
// renamed (and copied after all when the file system refuses the rename as a move
// between volumes). Otherwise (another volume or PC, or an existing destination folder to
// merge into) it is copied by CCopyDirectoryOperation and the source deleted only
// when everything in it was copied and it still holds nothing else (CCopiedSources:
// no file added or changed since its copy, no folder the copy did not walk); otherwise
// the whole folder stays. A destination inside the source tree is refused.
class CMoveDirectoryOperation : public virtual CFileOperation {
public:
    IFileSystem* get_WrittenFileSystem() override;
    // Checks "Argument SourceBaseFolder is NULL", "Argument SourceSubFolder is NULL or
    // empty", "Argument DestBaseFolder is NULL", "Argument DestSubFolder is NULL or empty".
    CMoveDirectoryOperation(Base::SmartPtr<CFolder> SourceBaseFolder, const char16_t* SourceSubFolder,
                            Base::SmartPtr<CFolder> DestBaseFolder, const char16_t* DestSubFolder);

    // One unit within a volume; otherwise the copy's and the deletion's estimates.
    int PerformEstimation(std::uint64_t& units, CDiskSpaceEstimator* estimator) override;
    // The files of the tree, when it is moved by copy (to another volume or PC).
    FileCount get_FilesToCopy() override;

protected:
    ~CMoveDirectoryOperation() override = default;

    OpResult PerformOperation() override;

    Base::SmartPtr<CFolder> SourceBaseFolder;
    Base::String SourceSubFolder;
    Base::SmartPtr<CFolder> DestBaseFolder;
    Base::String DestSubFolder;

private:
    OpResult MoveByCopy();

    FileCount filesToCopy_; // as the estimate found it
    OpResult MoveByRename(const Base::String& sourcePath, const Base::String& destPath);
};

} // namespace ZelvioLib
