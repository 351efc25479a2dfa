/*
 * Finds out whether a folder can be written by making and removing a probe folder. WriteError
 * climbs from the wanted path to the nearest folder that exists; TryCreateIn probes there and
 * keeps the answer, so paths that climb to the same folder share one probe.
 */
#include "zelviolib/model/CFolderWriteCheck.h"

#include "platform/LastError.h"
#include "platform/Util.h"
#include "zelviolib/model/CStagingNames.h"
#include "zelviolib/model/FileSystemDefs.h"
#include "zelviolib/model/IFileSystem.h"

namespace ZelvioLib {

CFolderWriteCheck::CFolderWriteCheck(IFileSystem* fileSystem) : fileSystem_(fileSystem) {}

unsigned CFolderWriteCheck::TryCreateIn(const Base::String& existing) {
    // Failures are kept too, so a folder whose rights change later still gets its first answer
    // from this object.
    const auto known = tested_.find(std::u16string(existing.View()));
    if (known != tested_.end())
        return known->second;
    unsigned error = 0;
    const Base::String probe = CStagingNames::UnusedPath(fileSystem_, existing, CStagingNames::Kind::Part);
    if (probe.IsNull()) {
        error = ERROR_FILE_EXISTS;
    } else if (!fileSystem_->CreateFolder(probe)) {
        error = fileSystem_->GetLastError();
        // 0 means writable to the callers, so a failure that left no code must still become an
        // error.
        if (error == 0)
            error = ERROR_ACCESS_DENIED;
    } else {
        fileSystem_->DeleteFolder(probe);
    }
    tested_[std::u16string(existing.View())] = error;
    return error;
}

unsigned CFolderWriteCheck::WriteError(const Base::String& folder) {
    // The nearest folder of the path that exists is where the first folder is made.
    Base::String existing = folder;
    while (!existing.IsNullOrEmpty() && !fileSystem_->FolderExists(existing)) {
        if (fileSystem_->GetFileAttributes_(existing) != INVALID_FILE_ATTRIBUTES)
            return ERROR_DIRECTORY; // a file is in the way of the folder
        const Base::String parent = Platform::CUtil::GetStringBeforeLastWack(existing);
        // When nothing is left before the last slash, as in /x, the climb goes on to the root;
        // once the root itself has been tried, the empty text stays and ends the loop.
        existing = parent.IsNullOrEmpty() && existing != u"/" ? Base::String(u"/") : parent;
        if (existing == folder)
            break;
    }
    return existing.IsNullOrEmpty() ? ERROR_PATH_NOT_FOUND : TryCreateIn(existing);
}

} // namespace ZelvioLib
