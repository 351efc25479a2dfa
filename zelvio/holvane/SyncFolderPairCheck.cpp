/*
 * Decides whether two folders can form a sync pair and picks the text that says why not.
 * FirstFailure runs FolderFailure on the local folder, then on the remote one, and turns the
 * result into a string id; WriteRefusal is the later step that tests writing.
 */
#include "holvane/SyncFolderPairCheck.h"

#include "holvane/HolvaneStrings.h"
#include "platform/Util.h"
#include "zelviolib/model/CFolderWriteCheck.h"
#include "zelviolib/sync/CSyncFolderValidator.h"

CSyncFolderPairCheck::Failure CSyncFolderPairCheck::FolderFailure(ZelvioLib::IFileSystem* fileSystem,
                                                                   const Base::String& path) {
    if (path.IsNullOrEmpty())
        return Empty;
    // The variable is expanded by the folder's own file system, and the whole path is compared:
    // with a drive of "/", the path "/" stops here while "/home" goes on to the validator.
    if (Base::String::EqualsIgnoreCase(path, fileSystem->ExpandEnvironmentVariables(u"%SystemDrive%")))
        return SystemDrive;
    Base::SmartPtr<ZelvioLib::CSyncFolderValidator> validator = new ZelvioLib::CSyncFolderValidator();
    if (!validator->IsValid(fileSystem, path))
        return Unsafe;
    return None;
}

UINT CSyncFolderPairCheck::FirstFailure(ZelvioLib::IFileSystem* localFS, const Base::String& localPath,
                                        ZelvioLib::IFileSystem* remoteFS, const Base::String& remotePath) {
    using namespace Holvane::Strings;
    // Both tables are indexed by Failure, so their order must follow the enum. A remote system
    // drive gives 1 and thus IDS_REMOTE_SYSTEM_DISK; None is -1 and must be filtered out before
    // indexing.
    static constexpr UINT local[] = {IDS_NO_LOCAL_FOLDER, IDS_LOCAL_SYSTEM_DISK, IDS_LOCAL_FOLDER_UNSAFE};
    static constexpr UINT remote[] = {IDS_NO_REMOTE_FOLDER, IDS_REMOTE_SYSTEM_DISK, IDS_REMOTE_FOLDER_UNSAFE};
    if (const int failure = FolderFailure(localFS, localPath); failure != None)
        return local[failure];
    if (const int failure = FolderFailure(remoteFS, remotePath); failure != None)
        return remote[failure];
    return 0;
}

Base::String CSyncFolderPairCheck::WriteRefusal(ZelvioLib::IFileSystem* localFS, const Base::String& localPath,
                                                ZelvioLib::IFileSystem* remoteFS, const Base::String& remotePath) {
    using namespace Holvane::Strings;
    const struct {
        ZelvioLib::IFileSystem* fileSystem;
        const Base::String& path;
        UINT text;
    } sides[] = {{localFS, localPath, IDS_LOCAL_FOLDER_NOT_WRITABLE}, {remoteFS, remotePath, IDS_REMOTE_FOLDER_NOT_WRITABLE}};
    for (const auto& side : sides) {
        // Zero means writable; the first error ends the loop, so the second folder is then not
        // tested.
        if (const unsigned error = ZelvioLib::CFolderWriteCheck(side.fileSystem).WriteError(side.path); error != 0)
            return Base::String::Format(Platform::CUtil::LoadString(side.text), side.path,
                                        Platform::CUtil::GetErrorMessage(error));
    }
    return Base::String();
}
