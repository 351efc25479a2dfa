#pragma once
#include "base/SmartPtr.h"
#include "base/String.h"
#include "migration/CDriveList.h"
#include "migration/CDriveMigrationTask.h"
#include "migration/CMigrationAgent.h"
#include "zelviolib/sync/CMigrationFolderFilter.h"

namespace ZelvioLib {

// Offers the old PC's fixed drives and the data folders at their top level: the
// group "MyComputer", then for each drive (mapped to a drive of the new PC) its task
// and the tasks of its top-level folders that the migration filter lets through
// (not the system's or the programs' folders, not the homes). Hidden folders (the
// file system's own temporary ones among them), folders that are drives of their
// own and folders the user cannot read are not offered. Everything here starts
// unchecked; a group left without drives is not offered.
class CDataFoldersAgent : public virtual CMigrationAgent {
public:
    CDataFoldersAgent() = default;

    Base::SmartPtr<TaskList> GetTasks() override;

    // "Drive <drive>". A null or empty drive throws ArgumentNullException "Argument
    // drive is NULL or empty".
    static Base::String GetDriveTaskID(const Base::String& drive);
    // "UserAddedFolder <folder>" or "Folder <folder>". A null or empty folder throws
    // ArgumentNullException "Argument folder is NULL or empty".
    static Base::String GetFolderTaskID(const Base::String& folder, int userAdded);
    // A folder task with one pair, shown by its path below sourceDrive (the whole path
    // when that is empty). Null or empty arguments throw ArgumentNullException
    // "Argument id is NULL or empty", "Argument sourceFolder is NULL or empty",
    // "Argument destFolder is NULL or empty".
    static Base::SmartPtr<CMigrationTask> GetFolderMigrationTask(const Base::String& id, const Base::String& parentID,
                                                                 const Base::String& sourceFolder,
                                                                 const Base::String& destFolder,
                                                                 const Base::String& sourceDrive);
    // A folder the user picked on the old PC (whose file system this is), under the
    // task of the old PC's drive that holds it. Null when either path is not an
    // absolute path or its drive cannot be told. Null or empty paths throw
    // ArgumentNullException "Argument sourceFolder is NULL or empty" / "Argument
    // destFolder is NULL or empty".
    static Base::SmartPtr<CMigrationTask> GetUserAddedFolderMigrationTask(IFileSystem* sourceFileSystem,
                                                                          const Base::String& sourceFolder,
                                                                          const Base::String& destFolder);

    // The drive's task, labelled with its volume name ("Local Disk" without one);
    // null for an empty drive or one the new PC has no drive for.
    Base::SmartPtr<CDriveMigrationTask> GetDriveMigrationTask(const Base::String& drive);
    // The tasks of the drive's top-level folders, possibly none. Null or empty
    // arguments throw ArgumentNullException "Argument driveRoot is NULL or empty" /
    // "Argument parentID is NULL or empty".
    Base::SmartPtr<TaskList> DetectRootFolderTasks(const Base::String& driveRoot, const Base::String& parentID);

protected:
    ~CDataFoldersAgent() override = default;

    // The filter on the old PC and the new PC's drives; 0 when the new PC has none.
    int OnInitialize() override;

private:
    bool IsOffered(const Base::String& path, Base::SmartPtr<CFileInfo> info);

    Base::SmartPtr<CMigrationFolderFilter> filter;
    Base::SmartPtr<CDriveList> driveList;
    Base::SmartPtr<Base::List<Base::String>> sourceDrives;
};

} // namespace ZelvioLib
