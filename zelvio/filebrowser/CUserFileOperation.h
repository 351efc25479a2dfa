#pragma once
#include "base/List.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "filebrowser/CDirectoryLocation.h"
#include "filebrowser/CFileGroup.h"
#include "filebrowser/UserFileOperationType.h"

namespace ZelvioLib {
class CFileOperation;
}

// One gesture of the user in the file browser (a drop, a paste, a delete) as a source
// group, a destination (none for a delete) and a type. Validate decides the type;
// GetFileOperations turns it into the sync engine's file operations, which the frame
// runs. Nothing here changes a file.
class CUserFileOperation : public virtual Base::Object {
public:
    using OperationList = Base::List<Base::SmartPtr<ZelvioLib::CFileOperation>>;

    CUserFileOperation() = default;
    // A transfer of group into the folder destination of fileSystem; its type is
    // decided by Validate.
    static Base::SmartPtr<CUserFileOperation> MakeTransfer(Base::SmartPtr<CFileGroup> group,
                                                           const Base::String& destination,
                                                           ZelvioLib::IFileSystem* fileSystem);

    void set_FileGroup(Base::SmartPtr<CFileGroup> group) { fileGroup = group; }
    void set_DirectoryLocation(Base::SmartPtr<CDirectoryLocation> location) { directoryLocation = location; }
    Base::SmartPtr<CFileGroup> get_FileGroup() const { return fileGroup; }
    Base::SmartPtr<CDirectoryLocation> get_DirectoryLocation() const { return directoryLocation; }
    int get_Type() const { return type; }
    void set_Type(int value) { type = value; }

    // Sets the type and answers 1 when the operation may run. Refused (0): nothing
    // selected, a volume root, an entry name that is not one entry of its folder ("",
    // ".", ".."), a folder onto itself or into its own tree; the sources' own folder as
    // destination gives OperationSameFolder and 0. Else copy, or move when source and
    // destination are one PC and every source lies on the destination's volume.
    // Without a group or a location nothing is decided and the answer is 1.
    int Validate();

    // Move for OperationSameFolder and OperationMove, copy for OperationCopy, else none.
    static DROPEFFECT GetDropEffect(int type);

    // The operations of the type: files first, then folders, each in selection order.
    // Null when a source (or its folder) no longer exists or a name would leave its
    // folder; empty when there is nothing to do; null for any other type.
    Base::SmartPtr<OperationList> GetFileOperations();
    Base::SmartPtr<OperationList> GetCopyOperations();
    Base::SmartPtr<OperationList> GetMoveOperations();
    Base::SmartPtr<OperationList> GetDeleteOperations();

protected:
    ~CUserFileOperation() override = default;

private:
    Base::SmartPtr<OperationList> BuildTransfer(bool move);
    int ValidateFolders(bool samePc);
    int ValidateFiles(bool samePc);
    bool AllOnDestinationVolume() const;

    Base::SmartPtr<CFileGroup> fileGroup;
    Base::SmartPtr<CDirectoryLocation> directoryLocation;
    int type = OperationUndefined;
};
