/*
 * Deletes one file through the file system of its folder, one attempt per TryOperation call. A
 * refused attempt stores the system's code in lastError and returns 0, whereupon the retry loop of
 * CFileOperation asks the error handler, using the text built by GetErrorText.
 */
#include "zelviolib/operations/CDeleteFileOperation.h"

#include "platform/FileSystem.h"
#include "zelviolib/model/CArgumentChecks.h"
#include "zelviolib/model/CFolder.h"
#include "zelviolib/operations/CSyncTexts.h"

namespace ZelvioLib {

CDeleteFileOperation::CDeleteFileOperation(Base::SmartPtr<CFolder> folder, const char16_t* fileName)
    : Folder(CArgumentChecks::NotNull(folder, u"Argument Folder is NULL")),
      FileName(CArgumentChecks::NotEmpty(fileName, u"Argument FileName is NULL or empty")) {
    description = CSyncTexts::Get(CSyncTexts::Deleting);
}

int CDeleteFileOperation::PerformEstimation(std::uint64_t& units, CDiskSpaceEstimator* /*estimator*/) {
    units = 1;
    return 1;
}

int CDeleteFileOperation::TryOperation() {
    const Base::String path = Platform::CFileSystem::Combine(Folder->get_DirFullPath(), FileName);
    // The tick precedes the check, so the estimated unit counts as done even when the deletion is
    // then skipped.
    Tick(1);
    if (!StillDue())
        return 0;
    SetProgressText(Base::String::Format(description, path));
    IFileSystem* fileSystem = Folder->get_FileSystem();
    if (fileSystem->DeleteFile_(path))
        return 1;
    lastError = fileSystem->GetLastError();
    return 0;
}

Base::String CDeleteFileOperation::GetErrorText() {
    errorText = Base::String::Format(u"Error deleting '%s'", GetLocationText(Folder, FileName));
    return CFileOperation::GetErrorText();
}

} // namespace ZelvioLib
