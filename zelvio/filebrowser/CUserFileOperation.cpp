/*
 * Turns a set of source paths and a destination into engine operations, in two phases that meet in
 * the type field. Validate settles on copy or move, or refuses and leaves another type; the
 * getters then build only the list that fits the type, so Validate (or set_Type, for a delete) has
 * to run first. Paths are split into parent folder and entry name, with trailing slashes ignored,
 * and each name is checked again before it goes into an operation. Building is all or nothing: one
 * unusable source gives null, not a shorter list.
 */
#include "filebrowser/CUserFileOperation.h"

#include "filebrowser/CFileNameValidator.h"
#include "filebrowser/CVolumeMap.h"
#include "platform/Util.h"
#include "zelviolib/operations/CCopyDirectoryOperation.h"
#include "zelviolib/operations/CCopyFileParallelOperation.h"
#include "zelviolib/operations/CDeleteDirectoryOperation.h"
#include "zelviolib/operations/CDeleteFileOperation.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/operations/CFileOperationChecks.h"
#include "zelviolib/model/CFolder.h"
#include "zelviolib/operations/CMoveDirectoryOperation.h"
#include "zelviolib/operations/CMoveFileOperation.h"
#include "zelviolib/model/IFileSystem.h"

using ZelvioLib::CFolder;

namespace {

// path without trailing '/'s ("/" stays): "/a/" and "/a" are one folder.
Base::String Trimmed(const Base::String& path) {
    // Stopping at one character keeps the root: "/a//" becomes "/a", "//" becomes "/", and an
    // empty path passes through unchanged.
    std::u16string_view text = path.View();
    while (text.size() > 1 && text.back() == u'/')
        text.remove_suffix(1);
    return Base::String::FromUtf16(text);
}

// Trims first so that a trailing slash is not taken for the separator between parent and name:
// "/a/b/" splits just as "/a/b" does.
Base::String ParentOf(const Base::String& path) { return Platform::CUtil::GetStringBeforeLastWack(Trimmed(path)); }
Base::String NameOf(const Base::String& path) { return Platform::CUtil::GetStringAfterLastWack(Trimmed(path)); }

// File names identify files: compared as they are, case included.
bool SameFolder(const Base::String& a, const Base::String& b) { return Trimmed(a) == Trimmed(b); }

} // namespace

int CUserFileOperation::Validate() {
    // Every refusal below leaves this value unless a helper puts OperationSameFolder in its place,
    // so the result of an earlier call cannot survive.
    type = OperationUndefined;
    // The answer is 1 but the type stays undefined, so a caller that goes on to GetFileOperations
    // gets null.
    if (fileGroup.IsNull() || directoryLocation.IsNull())
        return 1;
    if (fileGroup->fileNames->get_Count() == 0 && fileGroup->dirNames->get_Count() == 0)
        return 0;
    // Compares the file system objects, not what they show: two objects over the same disk count
    // as two PCs, which rules out a move.
    const bool samePc = fileGroup->fileSystem == directoryLocation->fileSystem;
    // Folders go first and the first refusal ends the check, so with a mixed selection the first
    // refused source decides whether the type is undefined or same-folder.
    if (ValidateFolders(samePc) == 0 || ValidateFiles(samePc) == 0)
        return 0;
    type = OperationCopy;
    if (samePc && AllOnDestinationVolume())
        type = OperationMove;
    return 1;
}

int CUserFileOperation::ValidateFolders(bool samePc) {
    const CVolumeMap volumes(fileGroup->fileSystem);
    const Base::String& destination = directoryLocation->dirName;
    for (const Base::String& folder : *fileGroup->dirNames) {
        // The volume test is needed besides the name test: a mount point such as "/media/disk" has
        // an ordinary entry name but must not be transferred as a folder.
        if (folder.IsNullOrEmpty() || !CFileNameValidator::IsEntryName(NameOf(folder)) ||
            volumes.IsVolumeRoot(folder))
            return 0;
        if (samePc && SameFolder(ParentOf(folder), destination)) {
            type = OperationSameFolder;
            return 0;
        }
        // The folder itself or a folder inside it (links resolved on this PC).
        if (ZelvioLib::CFileOperationChecks::IsWithinTree(fileGroup->fileSystem, folder, directoryLocation->fileSystem,
                                                          destination))
            return 0;
    }
    return 1;
}

// Files need no volume-root or own-tree test, since no destination can lie inside a file. A single
// file that is already in the destination refuses the whole selection, even when the others come
// from elsewhere.
int CUserFileOperation::ValidateFiles(bool samePc) {
    for (const Base::String& file : *fileGroup->fileNames) {
        if (file.IsNullOrEmpty() || !CFileNameValidator::IsEntryName(NameOf(file)))
            return 0;
        if (samePc && SameFolder(ParentOf(file), directoryLocation->dirName)) {
            type = OperationSameFolder;
            return 0;
        }
    }
    return 1;
}

// Looks up the destination in a map made from the source's file system, so the answer has meaning
// only when both are one PC; Validate calls it only then.
bool CUserFileOperation::AllOnDestinationVolume() const {
    const CVolumeMap volumes(fileGroup->fileSystem);
    const std::string target = volumes.VolumeOf(directoryLocation->dirName);
    // An unknown volume has to end here: a source that is unknown too would compare equal to it
    // and turn the copy into a move.
    if (target.empty())
        return false;
    for (const Base::String& folder : *fileGroup->dirNames)
        if (volumes.VolumeOf(folder) != target)
            return false;
    for (const Base::String& file : *fileGroup->fileNames)
        if (volumes.VolumeOf(ParentOf(file)) != target)
            return false;
    return true;
}

Base::SmartPtr<CUserFileOperation> CUserFileOperation::MakeTransfer(Base::SmartPtr<CFileGroup> group,
                                                                    const Base::String& destination,
                                                                    ZelvioLib::IFileSystem* fileSystem) {
    // The new operation still has OperationUndefined, so its getters answer null until Validate
    // has run.
    auto operation = Base::MakeSmart<CUserFileOperation>();
    operation->set_FileGroup(group);
    operation->set_DirectoryLocation(Base::MakeSmart<CDirectoryLocation>(destination, fileSystem));
    return operation;
}

DROPEFFECT CUserFileOperation::GetDropEffect(int type) {
    switch (type) {
    // Validate refuses this case, yet the user sees the move effect while dragging over the
    // sources' own folder.
    case OperationSameFolder:
    case OperationMove:
        return DROPEFFECT_MOVE;
    case OperationCopy:
        return DROPEFFECT_COPY;
    default:
        return DROPEFFECT_NONE;
    }
}

Base::SmartPtr<CUserFileOperation::OperationList> CUserFileOperation::GetFileOperations() {
    switch (type) {
    case OperationCopy:
        return GetCopyOperations();
    case OperationMove:
        return GetMoveOperations();
    case OperationDelete:
        return GetDeleteOperations();
    default:
        return nullptr;
    }
}

Base::SmartPtr<CUserFileOperation::OperationList> CUserFileOperation::GetCopyOperations() {
    // The type is tested again because this getter is public and can be called without going
    // through GetFileOperations.
    return type == OperationCopy ? BuildTransfer(false) : nullptr;
}

Base::SmartPtr<CUserFileOperation::OperationList> CUserFileOperation::GetMoveOperations() {
    return type == OperationMove ? BuildTransfer(true) : nullptr;
}

// Looks at the sources again, as they may have changed since Validate. Each operation gets a
// source folder, an entry and a destination folder instead of full paths: "/a/x.txt" going to "/d"
// becomes "/a", the file info of x.txt, and "/d".
Base::SmartPtr<CUserFileOperation::OperationList> CUserFileOperation::BuildTransfer(bool move) {
    if (fileGroup.IsNull() || directoryLocation.IsNull())
        return nullptr;
    ZelvioLib::IFileSystem* source = fileGroup->fileSystem;
    auto operations = Base::MakeSmart<OperationList>();
    for (const Base::String& file : *fileGroup->fileNames) {
        const Base::String parent = ParentOf(file);
        const Base::String name = NameOf(file);
        if (!CFileNameValidator::IsEntryName(name) || !source->FolderExists(parent))
            return nullptr;
        Base::SmartPtr<ZelvioLib::CFileInfo> info = source->GetFileInfo(file);
        // The entry must be the one asked for: a name that names another place (given
        // by the other PC) never reaches a destination path.
        if (info.IsNull() || info->get_Name() != name)
            return nullptr;
        auto from = Base::MakeSmart<CFolder>(parent, source);
        auto to = Base::MakeSmart<CFolder>(directoryLocation->dirName, directoryLocation->fileSystem);
        if (move)
            operations->Add(new ZelvioLib::CMoveFileOperation(from, info, to, info->get_Name()));
        else
            operations->Add(new ZelvioLib::CCopyFileParallelOperation(from, info, to));
    }
    for (const Base::String& folder : *fileGroup->dirNames) {
        const Base::String parent = ParentOf(folder);
        const Base::String name = NameOf(folder);
        if (!CFileNameValidator::IsEntryName(name) || !source->FolderExists(parent) || !source->FolderExists(folder))
            return nullptr;
        auto from = Base::MakeSmart<CFolder>(parent, source);
        auto to = Base::MakeSmart<CFolder>(directoryLocation->dirName, directoryLocation->fileSystem);
        if (move)
            operations->Add(new ZelvioLib::CMoveDirectoryOperation(from, name, to, name));
        else
            operations->Add(new ZelvioLib::CCopyDirectoryOperation(from, name, to));
    }
    return operations;
}

// Works only after set_Type(OperationDelete), because Validate never chooses that type. No
// destination is needed.
Base::SmartPtr<CUserFileOperation::OperationList> CUserFileOperation::GetDeleteOperations() {
    if (type != OperationDelete || fileGroup.IsNull())
        return nullptr;
    ZelvioLib::IFileSystem* fileSystem = fileGroup->fileSystem;
    auto operations = Base::MakeSmart<OperationList>();
    for (const Base::String& file : *fileGroup->fileNames) {
        const Base::String parent = ParentOf(file);
        const Base::String name = NameOf(file);
        // Only the file's folder is tested for existence, so a file that has vanished is still
        // queued. For folders below, the folder itself must exist.
        if (!CFileNameValidator::IsEntryName(name) || parent.IsNullOrEmpty() || !fileSystem->FolderExists(parent))
            return nullptr;
        operations->Add(new ZelvioLib::CDeleteFileOperation(Base::MakeSmart<CFolder>(parent, fileSystem), name));
    }
    for (const Base::String& folder : *fileGroup->dirNames) {
        const Base::String parent = ParentOf(folder);
        const Base::String name = NameOf(folder);
        if (!CFileNameValidator::IsEntryName(name) || parent.IsNullOrEmpty() || !fileSystem->FolderExists(folder))
            return nullptr;
        operations->Add(new ZelvioLib::CDeleteDirectoryOperation(Base::MakeSmart<CFolder>(parent, fileSystem), name));
    }
    return operations;
}
