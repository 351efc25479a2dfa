/*
 * Tests whether a folder may be synchronized and, for a pair, turns the first failure into the
 * message id for its side, local before remote.
 */
#include "app/SyncFolderPairCheck.h"

#include "app/HolvaneStrings.h"
#include "zelviolib/CSyncFolderValidator.h"

// Returns -1 when the folder passes, otherwise an index into the caller's message table. The empty
// test comes first, so an empty path is refused without touching the file system pointer.
int CSyncFolderPairCheck::SideFailure(ZelvioLib::IFileSystem* fileSystem, const Base::String& path) {
    if (path.IsNullOrEmpty())
        return 0;
    // The whole path is compared: if the variable expands to C:, then c: gives 1, while C:\Data
    // goes on to the validator.
    if (Base::String::EqualsIgnoreCase(path, fileSystem->ExpandEnvironmentVariables(u"%SystemDrive%")))
        return 1;
    Base::SmartPtr<ZelvioLib::CSyncFolderValidator> validator = new ZelvioLib::CSyncFolderValidator();
    if (!validator->IsValid(fileSystem, path))
        return 2;
    return -1;
}

UINT CSyncFolderPairCheck::FirstFailure(ZelvioLib::IFileSystem* localFS, const Base::String& localPath,
                                        ZelvioLib::IFileSystem* remoteFS, const Base::String& remotePath) {
    using namespace Holvane::Strings;
    static constexpr UINT local[] = {IDS_NO_LOCAL_FOLDER, IDS_LOCAL_SYSTEM_DISK, IDS_LOCAL_FOLDER_UNSAFE};
    static constexpr UINT remote[] = {IDS_NO_REMOTE_FOLDER, IDS_REMOTE_SYSTEM_DISK, IDS_REMOTE_FOLDER_UNSAFE};
    if (const int failure = SideFailure(localFS, localPath); failure >= 0)
        return local[failure];
    if (const int failure = SideFailure(remoteFS, remotePath); failure >= 0)
        return remote[failure];
    // Here 0 means success, whereas from SideFailure it is the first failure.
    return 0;
}
