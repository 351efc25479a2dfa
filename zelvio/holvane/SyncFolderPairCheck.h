#pragma once
// The checks a folder pair passes before it becomes a sync item.
#include "base/String.h"
#include "base/WinTypes.h"
#include "zelviolib/model/IFileSystem.h"

// Checks one folder on each PC, this PC's first, and names the first failure by the
// id of the text that explains it: an empty path, a path that is its PC's system
// drive (the root "/", whatever the case), or a folder the sync-folder validator
// rejects on its own PC (protected folders, other users' homes, missing folders),
// then whether the user can write each of them.
class CSyncFolderPairCheck {
public:
    // 0 when both folders may be synchronised; otherwise the string id of the first
    // failure, in the order local empty, local system drive, local unsafe, remote
    // empty, remote system drive, remote unsafe. Both file systems must be set.
    static UINT FirstFailure(ZelvioLib::IFileSystem* localFS, const Base::String& localPath,
                             ZelvioLib::IFileSystem* remoteFS, const Base::String& remotePath);

    // For a pair FirstFailure passed: empty when the user can write both folders (each
    // asked of its own PC's file system), otherwise the text that refuses the first
    // one that cannot be written, this PC's first, with the reason.
    static Base::String WriteRefusal(ZelvioLib::IFileSystem* localFS, const Base::String& localPath,
                                     ZelvioLib::IFileSystem* remoteFS, const Base::String& remotePath);

    // One folder's first failure, for the dialogs that choose a single folder.
    enum Failure { None = -1, Empty = 0, SystemDrive = 1, Unsafe = 2 };
    static Failure FolderFailure(ZelvioLib::IFileSystem* fileSystem, const Base::String& path);
};
