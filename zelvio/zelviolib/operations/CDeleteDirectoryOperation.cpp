/*
 * Deletes one subfolder as an operation that can be retried. The constructor checks and stores the
 * target, and the base class then calls TryOperation until it succeeds or the error handler
 * decides otherwise. A refusal leaves its code in lastError, which GetErrorText combines with the
 * folder's location for the prompt.
 */
#include "zelviolib/operations/CDeleteDirectoryOperation.h"

#include "platform/FileSystem.h"
#include "zelviolib/model/CArgumentChecks.h"
#include "zelviolib/model/CFolder.h"
#include "zelviolib/operations/CSyncTexts.h"

namespace ZelvioLib {

CDeleteDirectoryOperation::CDeleteDirectoryOperation(Base::SmartPtr<CFolder> folder, const char16_t* subFolder)
    : Folder(CArgumentChecks::NotNull(folder, u"Argument Folder is NULL")),
      SubFolder(CArgumentChecks::NotEmpty(subFolder, u"Argument SubFolder is NULL or empty")) {
    description = CSyncTexts::Get(CSyncTexts::Deleting);
}

int CDeleteDirectoryOperation::PerformEstimation(std::uint64_t& units, CDiskSpaceEstimator* /*estimator*/) {
    units = 1;
    return 1;
}

int CDeleteDirectoryOperation::TryOperation() {
    const Base::String path = Platform::CFileSystem::Combine(Folder->get_DirFullPath(), SubFolder);
    Tick(1);
    // StillDue has already set pendingAction to skip here, so this 0 leads to Skipped (or
    // Canceled) without an error prompt.
    if (!StillDue())
        return 0;
    SetProgressText(Base::String::Format(description, path));
    IFileSystem* fileSystem = Folder->get_FileSystem();
    if (fileSystem->DeleteFolder(path))
        return 1;
    lastError = fileSystem->GetLastError();
    return 0;
}

Base::String CDeleteDirectoryOperation::GetErrorText() {
    errorText = Base::String::Format(u"Error deleting '%s'", GetLocationText(Folder, SubFolder));
    return CFileOperation::GetErrorText();
}

} // namespace ZelvioLib
