/*
 * Moves a folder tree by renaming it where source and destination share a volume and the name is
 * free, and by a copy followed by a deletion otherwise. The estimate and the run each ask
 * IsSameVolume; the run also looks for an existing destination folder, and lets the file system's
 * refusal turn a rename into a copy.
 */
#include "zelviolib/operations/CMoveDirectoryOperation.h"

#include "platform/FileSystem.h"
#include "platform/LastError.h"
#include "zelviolib/model/CArgumentChecks.h"
#include "zelviolib/operations/CCopyDirectoryOperation.h"
#include "zelviolib/operations/CDeleteDirectoryOperation.h"
#include "zelviolib/operations/CFileOperationChecks.h"
#include "zelviolib/model/CFolder.h"
#include "zelviolib/operations/CSyncTexts.h"

namespace ZelvioLib {

CMoveDirectoryOperation::CMoveDirectoryOperation(Base::SmartPtr<CFolder> sourceBaseFolder,
                                                 const char16_t* sourceSubFolder,
                                                 Base::SmartPtr<CFolder> destBaseFolder, const char16_t* destSubFolder)
    : SourceBaseFolder(CArgumentChecks::NotNull(sourceBaseFolder, u"Argument SourceBaseFolder is NULL")),
      SourceSubFolder(CArgumentChecks::NotEmpty(sourceSubFolder, u"Argument SourceSubFolder is NULL or empty")),
      DestBaseFolder(CArgumentChecks::NotNull(destBaseFolder, u"Argument DestBaseFolder is NULL")),
      DestSubFolder(CArgumentChecks::NotEmpty(destSubFolder, u"Argument DestSubFolder is NULL or empty")) {
    description = CSyncTexts::Get(CSyncTexts::Moving);
}

int CMoveDirectoryOperation::PerformEstimation(std::uint64_t& units, CDiskSpaceEstimator* estimator) {
    if (CFileOperationChecks::IsSameVolume(SourceBaseFolder, DestBaseFolder)) {
        units = 1;
        return 1;
    }
    // These two operations are made for their estimates alone; MoveByCopy makes new ones for the
    // run.
    auto copy =
        Base::MakeSmart<CCopyDirectoryOperation>(SourceBaseFolder, SourceSubFolder, DestBaseFolder, DestSubFolder);
    auto deletion = Base::MakeSmart<CDeleteDirectoryOperation>(SourceBaseFolder, SourceSubFolder);
    std::uint64_t copyUnits = 0;
    std::uint64_t deleteUnits = 0;
    // The deletion is not estimated when the copy's estimate fails, and units and filesToCopy_
    // then keep their former values.
    if (!copy->PerformEstimation(copyUnits, estimator) || !deletion->PerformEstimation(deleteUnits, estimator))
        return 0;
    // Copy and deletion share one progress: 500 units for the one and 12 for the other make 512.
    units = copyUnits + deleteUnits;
    filesToCopy_ = copy->get_FilesToCopy();
    return 1;
}

FileCount CMoveDirectoryOperation::get_FilesToCopy() { return filesToCopy_; }

OpResult CMoveDirectoryOperation::PerformOperation() {
    // Checked before either way is chosen, so nothing has been renamed or copied when the move is
    // refused.
    const OpResult refused = RefuseCopyIntoItself(SourceBaseFolder, SourceSubFolder, DestBaseFolder, DestSubFolder);
    if (refused != Success)
        return refused;
    const Base::String sourcePath =
        Platform::CFileSystem::Combine(SourceBaseFolder->get_DirFullPath(), SourceSubFolder);
    const Base::String destPath = Platform::CFileSystem::Combine(DestBaseFolder->get_DirFullPath(), DestSubFolder);
    // An existing destination is merged into, with its questions, even on one volume.
    if (DestBaseFolder->get_FileSystem()->FolderExists(destPath) ||
        !CFileOperationChecks::IsSameVolume(SourceBaseFolder, DestBaseFolder))
        return MoveByCopy();
    SetProgressText(Base::String::Format(description, sourcePath));
    return MoveByRename(sourcePath, destPath);
}

OpResult CMoveDirectoryOperation::MoveByCopy() {
    // A callable and not a finished object, so that each call runs a new copy operation with the
    // same arguments.
    const auto copy = [&] {
        auto made = Base::MakeSmart<CCopyDirectoryOperation>(SourceBaseFolder, SourceSubFolder, DestBaseFolder,
                                                             DestSubFolder);
        // Each copied file shows the moving text with its path.
        made->set_Description(description);
        return ExecuteSubOperation(made);
    };
    // The deletion is built here but not run: it is handed over with the copy, which has to
    // succeed before the source may go.
    return DeleteSourceOnceCopied(copy, DestBaseFolder->get_FileSystem(),
                                  Base::String::Format(u"Error moving '%s' to '%s'",
                                                       GetLocationText(SourceBaseFolder, SourceSubFolder),
                                                       GetLocationText(DestBaseFolder, DestSubFolder)),
                                  SourceBaseFolder, SourceSubFolder,
                                  Base::MakeSmart<CDeleteDirectoryOperation>(SourceBaseFolder, SourceSubFolder));
}

// Needs both paths on one volume, since the source's file system is given both of them. Tries the
// rename until it succeeds, turns into a copy or AskRetry ends the loop.
OpResult CMoveDirectoryOperation::MoveByRename(const Base::String& sourcePath, const Base::String& destPath) {
    IFileSystem* fileSystem = SourceBaseFolder->get_FileSystem();
    const Base::String text =
        Base::String::Format(u"Error moving '%s' to '%s'", GetLocationText(SourceBaseFolder, SourceSubFolder),
                             GetLocationText(DestBaseFolder, DestSubFolder));
    // Stands as the result when AskRetry ends the loop without setting another.
    OpResult outcome = Canceled;
    do {
        if (fileSystem->RenameFile(sourcePath, destPath)) {
            // The one unit that PerformEstimation announced for a move within a volume.
            Tick(1);
            return Success;
        }
        const DWORD error = fileSystem->GetLastError();
        // The connected PC's volumes are known only by its drives, which leave out
        // mounts such as a tmpfs: the file system's own verdict decides.
        if (error == ERROR_NOT_SAME_DEVICE)
            return MoveByCopy();
        lastError = error;
    } while (AskRetry(lastError, text, outcome));
    return outcome;
}

IFileSystem* CMoveDirectoryOperation::get_WrittenFileSystem() { return DestBaseFolder->get_FileSystem(); }

} // namespace ZelvioLib
