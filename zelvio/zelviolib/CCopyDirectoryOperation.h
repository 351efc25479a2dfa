#pragma once
#include "base/SmartPtr.h"
#include "base/String.h"
#include "zelviolib/CFileOperation.h"

namespace ZelvioLib {

class CFolder;

// Copies a folder tree, depth first with the files of each folder before its
// sub-folders, each file by its own CCopyFileParallelOperation (with its own
// overwrite question and error prompts). An existing destination folder is merged
// into when the user says so. Symbolic links are neither followed nor copied; each
// counts as a skipped item, so the result is Skipped (and a move keeps its source)
// unless everything was copied. A destination inside the source tree is refused.
class CCopyDirectoryOperation : public virtual CFileOperation {
public:
    // Both names := SubFolder. Checks "Argument SourceBaseFolder is NULL", "Argument
    // SubFolder is NULL or empty", "Argument DestBaseFolder is NULL".
    CCopyDirectoryOperation(Base::SmartPtr<CFolder> SourceBaseFolder, const char16_t* SubFolder,
                            Base::SmartPtr<CFolder> DestBaseFolder);
    // Checks "Argument SourceBaseFolder is NULL", "Argument SourceSubFolder is NULL or
    // empty", "Argument DestBaseFolder is NULL", "Argument DestSubFolder is NULL or empty".
    CCopyDirectoryOperation(Base::SmartPtr<CFolder> SourceBaseFolder, const char16_t* SourceSubFolder,
                            Base::SmartPtr<CFolder> DestBaseFolder, const char16_t* DestSubFolder);

    // The bytes of the tree's files (links not counted) in units and at DestBaseFolder.
    int PerformEstimation(std::uint64_t& units, CDiskSpaceEstimator* estimator) override;

    // Adds up the sizes of the files in folder's tree. 1 when the whole tree was
    // walked (also for a folder that is missing or a link: nothing to count); 0 when
    // a folder could not be listed, with what was counted so far in size. A null
    // folder throws ArgumentNullException "Argument Folder is NULL".
    static int GetDirSize(CFolder* folder, std::uint64_t& size);

protected:
    ~CCopyDirectoryOperation() override = default;

    OpResult PerformOperation() override;
    OpResult CopyDir(CFolder* sourceBase, const char16_t* sourceName, CFolder* destBase, const char16_t* destName);

    Base::SmartPtr<CFolder> SourceBaseFolder;
    Base::String SourceSubFolder;
    Base::SmartPtr<CFolder> DestBaseFolder;
    Base::String DestSubFolder;

private:
    // Makes or merges into the destination folder; Success to go on.
    OpResult PrepareDestination(CFolder* destBase, const char16_t* destName, const Base::String& destPath);
    OpResult CopyFiles(CFolder* source, CFolder* destination, bool& skipped);
    OpResult CopySubFolders(CFolder* source, CFolder* destination, bool& skipped);
    void ReportCannotAccess(CFolder* folder);
};

} // namespace ZelvioLib
