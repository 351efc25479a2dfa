#include "zelviolib/sync/CSyncItemFolder.h"

#include "platform/LastError.h"
#include "zelviolib/sync/CSyncFolderValidator.h"
#include "zelviolib/sync/CSyncItem.h"
#include "zelviolib/model/IFileSystem.h"

namespace ZelvioLib {

DWORD CSyncItemFolder::Resolve(IFileSystem* fileSystem, const char16_t* folderText, Base::String& path) {
    path = CSyncItem::ExpandFolder(fileSystem, folderText);
    // A variable this PC does not know leaves no path; a '%' that is part of a real
    // folder's name is just a character.
    if (path.IsNull()) {
        path = Base::String::Null();
        return ERROR_DIRECTORY;
    }
    if (Base::MakeSmart<CSyncFolderValidator>()->IsValid(fileSystem, path) != 0)
        return 0;
    return fileSystem->FolderExists(path) ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
}

} // namespace ZelvioLib
