#pragma once
#include "base/SmartPtr.h"
#include "base/String.h"
#include "zelviolib/operations/CFileOperation.h"

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ZelvioLib {

class CCopyFileParallelOperation;
class CCopyPipeline;
class CFileInfo;
class CFolder;
class IFileSystem;

// Copies a folder tree, depth first with the files of each folder before its
// sub-folders, each file by its own CCopyFileParallelOperation (with its own
// overwrite question and error prompts). An existing destination folder is merged
// into when the user says so. Symbolic links are neither followed nor copied; each
// counts as a skipped item, so the result is Skipped (and a move keeps its source)
// unless everything was copied. A destination inside the source tree is refused.
//
// Several small files are in flight at once (see set_PipelineDepth), with the same
// outcome as copying them one after another: a file of at most one block whose
// destination name is free (the destination folder is new, or its listing lacks the
// name) is copied and put in place on a worker, with no question; its turn comes
// later on the operation's thread, in the order of the walk, where its progress is
// shown, and where it is taken back (deleted for good) if the operation ended before
// its turn. Everything else (a name that is taken, a larger file, a copy made ahead
// that failed) is copied there alone, with its questions, as it always was, once what
// comes before it has been recorded; so is every question of the walk itself. A new
// destination folder is made ahead in the walk, and taken back likewise when the
// operation ended before its turn.
class CCopyDirectoryOperation : public virtual CFileOperation {
public:
    IFileSystem* get_WrittenFileSystem() override;
    static constexpr unsigned kDefaultPipelineDepth = 32;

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
    // The tree's files (links not counted) and their bytes, as the estimate found them.
    FileCount get_FilesToCopy() override { return filesToCopy_; }

    // Adds up the sizes of the files in folder's tree. 1 when the whole tree was
    // walked (also for a folder that is missing or a link: nothing to count); 0 when
    // a folder could not be listed, with what was counted so far in size. A null
    // folder throws ArgumentNullException "Argument Folder is NULL".
    static int GetDirSize(CFolder* folder, std::uint64_t& size);
    // The same, with the number of those files in `files`.
    static int GetDirSize(CFolder* folder, std::uint64_t& size, std::uint64_t& files);

    // The number of files in flight at once; 1 copies one file after another on the
    // operation's thread. kDefaultPipelineDepth after construction.
    void set_PipelineDepth(unsigned value) { pipelineDepth = value < 1 ? 1 : value; }
    unsigned get_PipelineDepth() const { return pipelineDepth; }

protected:
    ~CCopyDirectoryOperation() override;

    OpResult PerformOperation() override;
    // Copies one folder's tree; its outcome goes to the operation's (Record).
    void CopyDir(CFolder* sourceBase, const char16_t* sourceName, CFolder* destBase, const char16_t* destName);

    Base::SmartPtr<CFolder> SourceBaseFolder;
    Base::String SourceSubFolder;
    Base::SmartPtr<CFolder> DestBaseFolder;
    Base::String DestSubFolder;

private:
    using NameSet = std::set<std::u16string>;

    // Makes or merges into the destination folder; Success to go on, with made telling
    // whether the folder is new.
    OpResult PrepareDestination(CFolder* destBase, const char16_t* destName, const Base::String& destPath, bool& made);
    // Makes the folder ahead when nothing needs asking; false when it was not made.
    bool MakeFolderAhead(IFileSystem* destFs, const Base::String& destPath);
    void TakeBackFolders() noexcept;
    void CopyFiles(CFolder* source, CFolder* destination, bool destinationIsNew);
    void CopySubFolders(CFolder* source, CFolder* destination);
    // The names of the destination's files, for a merge; false when unknown.
    bool ListTakenNames(CFolder* destination, NameSet& names);
    // Copies the entry `file` at sourcePath ahead on a worker; recorded (or taken back)
    // in turn.
    void QueueCopy(const Base::SmartPtr<CCopyFileParallelOperation>& copy, const Base::SmartPtr<CFileInfo>& file,
                   const Base::String& sourcePath);
    // Copies alone, with its questions, after everything queued before it.
    void CopyAlone(CCopyFileParallelOperation* copy);
    void ReportCannotAccess(CFolder* folder);
    // Finishes everything queued so far; false when that ended the operation.
    bool CatchUp();
    // Takes an item's outcome: a skip marks the whole copy skipped; a failure or a
    // cancel ends it (the first one is the result).
    void Record(OpResult result);
    bool Ended() const { return ended != Success; }

    unsigned pipelineDepth = kDefaultPipelineDepth;
    FileCount filesToCopy_;
    // While a copy runs with more than one file in flight.
    std::unique_ptr<CCopyPipeline> pipeline;
    OpResult ended = Success;
    bool skippedItems = false;
    // Folders made ahead whose turn came after the operation ended.
    std::vector<std::pair<IFileSystem*, Base::String>> foldersToTakeBack;
};

} // namespace ZelvioLib
