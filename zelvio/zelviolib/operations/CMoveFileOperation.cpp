/*
 * Moves one file by rename within a volume and by copy and deletion between volumes.
 * PerformEstimation and PerformOperation put the same question to IsSameVolume, so that the units
 * announced fit the way taken. The rename goes through CStagedFile::Move, which does the
 * replacing, while the other way hands the copy and the deletion together to
 * DeleteSourceOnceCopied.
 */
#include "zelviolib/operations/CMoveFileOperation.h"

#include "platform/FileSystem.h"
#include "zelviolib/model/CArgumentChecks.h"
#include "zelviolib/operations/CCopyFileParallelOperation.h"
#include "zelviolib/operations/CDeleteFileOperation.h"
#include "zelviolib/operations/CDiskSpaceEstimator.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/operations/CFileOperationChecks.h"
#include "zelviolib/model/CFolder.h"
#include "zelviolib/operations/CStagedFile.h"
#include "zelviolib/operations/CSyncTexts.h"

namespace ZelvioLib {

CMoveFileOperation::CMoveFileOperation(Base::SmartPtr<CFolder> sourceFolder, Base::SmartPtr<CFileInfo> sourceFile,
                                       Base::SmartPtr<CFolder> destFolder, const char16_t* destFileName)
    : SourceFolder(CArgumentChecks::NotNull(sourceFolder, u"Argument SourceFolder is NULL")),
      SourceFile(CArgumentChecks::NotNull(sourceFile, u"Argument SourceFile is NULL")),
      DestFolder(CArgumentChecks::NotNull(destFolder, u"Argument DestFolder is NULL")),
      DestFileName(CArgumentChecks::NotEmpty(destFileName, u"Argument DestFileName is NULL or empty")) {
    description = CSyncTexts::Get(CSyncTexts::Moving);
}

int CMoveFileOperation::PerformEstimation(std::uint64_t& units, CDiskSpaceEstimator* estimator) {
    if (CFileOperationChecks::IsSameVolume(SourceFolder, DestFolder)) {
        units = 1;
        return 1;
    }
    // The extra unit gives an empty file some progress too: 1000 bytes make 1001 units, 0 bytes
    // make 1. The estimator is given the bare size, as the extra unit takes no disk space.
    units = SourceFile->get_Size() + 1;
    if (estimator != nullptr)
        estimator->AddBytes(SourceFile->get_Size(), DestFolder);
    // A file that is not copyable leaves filesToCopy_ as it was, though its units and bytes have
    // been counted above.
    if (CFileOperationChecks::IsCopyableFile(SourceFolder, SourceFile))
        filesToCopy_ = FileCount {1, SourceFile->get_Size()};
    return 1;
}

FileCount CMoveFileOperation::get_FilesToCopy() { return filesToCopy_; }

OpResult CMoveFileOperation::PerformOperation() {
    const Base::String sourcePath =
        Platform::CFileSystem::Combine(SourceFolder->get_DirFullPath(), SourceFile->get_Name());
    SetProgressText(Base::String::Format(description, sourcePath));
    if (CFileOperationChecks::IsSameVolume(SourceFolder, DestFolder))
        return MoveByRename();
    return MoveByCopy();
}

OpResult CMoveFileOperation::MoveByCopy() {
    const auto copy = [&] {
        // Made anew on each call, so a repeated copy does not start from a used operation.
        auto made = Base::MakeSmart<CCopyFileParallelOperation>(SourceFolder, SourceFile, DestFolder, DestFileName);
        made->set_Verbose(0);
        return ExecuteSubOperation(made);
    };
    return DeleteSourceOnceCopied(copy, DestFolder->get_FileSystem(),
                                  Base::String::Format(u"Error moving '%s' to '%s'",
                                                       GetLocationText(SourceFolder, SourceFile),
                                                       GetLocationText(DestFolder, DestFileName)),
                                  SourceFolder, SourceFile->get_Name(),
                                  Base::MakeSmart<CDeleteFileOperation>(SourceFolder, SourceFile->get_Name()));
}

OpResult CMoveFileOperation::MoveByRename() {
    IFileSystem* fileSystem = SourceFolder->get_FileSystem();
    const Base::String sourcePath =
        Platform::CFileSystem::Combine(SourceFolder->get_DirFullPath(), SourceFile->get_Name());
    const Base::String destPath = Platform::CFileSystem::Combine(DestFolder->get_DirFullPath(), DestFileName);
    bool replace = false;
    // Asked once, before the loop, with nothing moved yet: No gives Skipped, an answer other than
    // Yes or No gives Canceled, and a retry does not ask again.
    if (DestFolder->get_FileSystem()->FileExists(destPath)) {
        const Answer answer = AskOverwrite(DestFolder, DestFileName);
        if (answer != Yes)
            return answer == No ? Skipped : Canceled;
        replace = true;
    }
    const Base::String text =
        Base::String::Format(u"Error moving '%s' to '%s'", GetLocationText(SourceFolder, SourceFile),
                             GetLocationText(DestFolder, DestFileName));
    OpResult outcome = Canceled;
    // With replace set and the destination still there, Move first renames the source to an unused
    // name beside it and then puts it in the other's place. When that second step fails it tries
    // to rename the source back, so that a retry can start from sourcePath again.
    do {
        // The file being replaced keeps its name until the moved one takes it.
        const DWORD error = CStagedFile::Move(fileSystem, sourcePath, destPath, replace);
        // Move reports a failure that left no error code as ERROR_GEN_FAILURE, so 0 means that the
        // file has its new name.
        if (error == 0) {
            Tick(1);
            return Success;
        }
        lastError = error;
    } while (AskRetry(lastError, text, outcome));
    return outcome;
}

IFileSystem* CMoveFileOperation::get_WrittenFileSystem() { return DestFolder->get_FileSystem(); }

} // namespace ZelvioLib
