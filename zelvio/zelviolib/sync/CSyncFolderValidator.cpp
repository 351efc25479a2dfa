#include "zelviolib/sync/CSyncFolderValidator.h"

#include "base/String.h"
#include "zelviolib/model/CArgumentChecks.h"
#include "zelviolib/sync/CProtectedFolders.h"
#include "zelviolib/model/IFileSystem.h"

namespace ZelvioLib {

int CSyncFolderValidator::IsValid(IFileSystem* pFS, const char16_t* path) {
    CArgumentChecks::NotNull(pFS, u"Argument pFS is NULL");
    if (Base::String::IsNullOrEmpty(path) || !pFS->FolderExists(path))
        return 0;
    const Base::String folder = Base::String(path).TrimEnd(u"/");
    // The system volume's root: "/" is that on every Linux PC.
    if (folder.IsNullOrEmpty())
        return 0;
    // The user's own files are theirs to synchronise wherever they lie: the home (under
    // /tmp or /var it is still a home) and the volumes mounted for the user. A place
    // itself never qualifies (the mount point of a volume is below its user's media
    // folder, so it does), and a home directly below "/" (such as /root) is handled
    // with the other rules below.
    const Base::String userprofile = CProtectedFolders::Expand(pFS, u"%USERPROFILE%");
    const int depth = CProtectedFolders::CountSegments(folder);
    const Base::String own = CProtectedFolders::FindUsersOwn(folder, *CProtectedFolders::UsersOwnPlaces(pFS));
    if (!own.IsNull() && CProtectedFolders::CountSegments(own) >= 3)
        return depth > CProtectedFolders::CountSegments(own) ? 1 : 0;
    if (CProtectedFolders::IsSystemFolder(folder, CProtectedFolders::Expand(pFS, u"%windir%")))
        return 0;
    // Only folders below a program's own folder.
    const Base::String programFolder = CProtectedFolders::FindProgramFolder(
        folder, CProtectedFolders::Expand(pFS, u"%programfiles%"), CProtectedFolders::Expand(pFS, u"%programfiles64%"));
    if (!programFolder.IsNull())
        return depth > CProtectedFolders::CountSegments(programFolder) + 1 ? 1 : 0;
    const Base::String profilesfolder = CProtectedFolders::Expand(pFS, u"%profilesfolder%");
    if (CProtectedFolders::IsOtherUsersHome(folder, profilesfolder, userprofile,
                                            CProtectedFolders::Expand(pFS, u"%SYSTEMPROFILE%")))
        return 0;
    // Only folders inside the user's own home, never the home or the homes folder.
    if (CProtectedFolders::IsWithin(folder, userprofile))
        return depth > CProtectedFolders::CountSegments(userprofile) ? 1 : 0;
    return CProtectedFolders::IsWithin(folder, profilesfolder) ? 0 : 1;
}

} // namespace ZelvioLib
