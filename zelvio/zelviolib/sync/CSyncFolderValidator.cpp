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
    // The user's own files are theirs to synchronise wherever the home lives (a home
    // under /tmp or /var is still a home). The home itself never qualifies, and a home
    // directly below "/" (such as /root) is handled with the other rules below.
    const Base::String userprofile = CProtectedFolders::Expand(pFS, u"%USERPROFILE%");
    const int depth = CProtectedFolders::CountSegments(folder);
    if (!userprofile.IsNull() && CProtectedFolders::CountSegments(userprofile) >= 3 &&
        CProtectedFolders::IsWithin(folder, userprofile))
        return depth > CProtectedFolders::CountSegments(userprofile) ? 1 : 0;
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
