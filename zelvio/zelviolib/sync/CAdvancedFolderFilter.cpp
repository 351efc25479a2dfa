/*
 * Answers for a folder by a chain of tests in which the first match decides; a file needs only the
 * attribute tests.
 */
#include "zelviolib/sync/CAdvancedFolderFilter.h"

#include "zelviolib/model/CFileInfo.h"

namespace ZelvioLib {

CAdvancedFolderFilter::CAdvancedFolderFilter(IFileSystem* fileSystem) : CDefaultFolderFilter(fileSystem) {}

int CAdvancedFolderFilter::IncludeFolder(const char16_t* path, Base::SmartPtr<CFileInfo> info) {
    if (path == nullptr || info.IsNull())
        return 0;
    if (IsRoot(path))
        return 1;
    if (!HasAttributes(info))
        return 0;
    // Comes before both flags, so a hidden folder on the way to one of the user's own places is
    // shown even when ShowHiddenFiles is 0.
    if (LeadsToUsersOwn(path))
        return 1;
    if (IsHiddenOrSystem(info))
        return ShowHiddenFiles;
    if (IsProtected(path))
        return ShowSystemFolders;
    return 1;
}

int CAdvancedFolderFilter::IncludeFile(const char16_t* path, Base::SmartPtr<CFileInfo> info) {
    if (path == nullptr || info.IsNull() || !HasAttributes(info))
        return 0;
    return IsHiddenOrSystem(info) ? ShowHiddenFiles : 1;
}

} // namespace ZelvioLib
