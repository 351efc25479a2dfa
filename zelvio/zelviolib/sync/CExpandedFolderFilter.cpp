/*
 * Applies the base filter's order of tests, with the protected test narrowed to system folders.
 */
#include "zelviolib/sync/CExpandedFolderFilter.h"

#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/sync/CProtectedFolders.h"

namespace ZelvioLib {

CExpandedFolderFilter::CExpandedFolderFilter(IFileSystem* fileSystem) : CDefaultFolderFilter(fileSystem) {}

int CExpandedFolderFilter::IncludeFolder(const char16_t* path, Base::SmartPtr<CFileInfo> info) {
    if (path == nullptr || info.IsNull())
        return 0;
    if (IsRoot(path) || LeadsToUsersOwn(path))
        return 1;
    // IsProtected would also hide program folders and other users' homes, so only its system test
    // is used, along with its exception for the user's own places.
    const bool system = CProtectedFolders::FindUsersOwn(path, *ownPlaces).IsNull() &&
                        CProtectedFolders::IsSystemFolder(path, windir);
    return !system && !IsHiddenOrSystem(info) ? 1 : 0;
}

} // namespace ZelvioLib
