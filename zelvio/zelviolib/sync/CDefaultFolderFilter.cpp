/*
 * Looks up the protected locations and the user's own places once, then judges each folder path
 * against them. IncludeFolder lets the root and the ways to the user's places through first;
 * another folder must be neither protected nor hidden. The helpers are separate so that derived
 * filters can combine them in their own order.
 */
#include "zelviolib/sync/CDefaultFolderFilter.h"

#include "zelviolib/model/CArgumentChecks.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/sync/CProtectedFolders.h"
#include "zelviolib/model/FileSystemDefs.h"

namespace ZelvioLib {

// Members are initialised in the order the class declares them: pFileSystem stands first, so its
// null check runs before the file system is used to expand a variable.
CDefaultFolderFilter::CDefaultFolderFilter(IFileSystem* fileSystem)
    : pFileSystem(CArgumentChecks::NotNull(fileSystem, u"Argument pFileSystem is NULL")),
      windir(CProtectedFolders::Expand(fileSystem, u"%windir%")),
      programfiles(CProtectedFolders::Expand(fileSystem, u"%programfiles%")),
      programfiles64(CProtectedFolders::Expand(fileSystem, u"%programfiles64%")),
      profilesfolder(CProtectedFolders::Expand(fileSystem, u"%profilesfolder%")),
      userprofile(CProtectedFolders::Expand(fileSystem, u"%USERPROFILE%")),
      systemprofile(CProtectedFolders::Expand(fileSystem, u"%SYSTEMPROFILE%")),
      ownPlaces(CProtectedFolders::UsersOwnPlaces(fileSystem)) {}

bool CDefaultFolderFilter::IsRoot(const char16_t* path) {
    // "/" and "//" both trim to nothing and count as the root; "/home" does not, and an empty path
    // already fails the test of its first character.
    return path != nullptr && path[0] == u'/' && Base::String(path).TrimEnd(u"/").get_Length() == 0;
}

bool CDefaultFolderFilter::HasAttributes(CFileInfo* info) { return info->get_Attributes() != INVALID_FILE_ATTRIBUTES; }

bool CDefaultFolderFilter::IsHiddenOrSystem(CFileInfo* info) {
    return !HasAttributes(info) || (info->get_Attributes() & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
}

bool CDefaultFolderFilter::IsProtected(const char16_t* path) const {
    // Tested first, so that a place of the user's own stays unprotected even when it lies inside a
    // system or program folder.
    if (!CProtectedFolders::FindUsersOwn(path, *ownPlaces).IsNull())
        return false;
    return CProtectedFolders::IsSystemFolder(path, windir) ||
           !CProtectedFolders::FindProgramFolder(path, programfiles, programfiles64).IsNull() ||
           CProtectedFolders::IsOtherUsersHome(path, profilesfolder, userprofile, systemprofile);
}

bool CDefaultFolderFilter::LeadsToUsersOwn(const char16_t* path) const {
    return CProtectedFolders::LeadsToUsersOwn(path, *ownPlaces);
}

int CDefaultFolderFilter::IncludeFolder(const char16_t* path, Base::SmartPtr<CFileInfo> info) {
    if (path == nullptr || info.IsNull())
        return 0;
    // With an own place "/data/x/Docs", the folders "/data" and "/data/x" pass here whatever their
    // attributes; otherwise the user could not browse down to it.
    if (IsRoot(path) || LeadsToUsersOwn(path))
        return 1;
    return !IsProtected(path) && !IsHiddenOrSystem(info) ? 1 : 0;
}

} // namespace ZelvioLib
