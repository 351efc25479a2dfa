/*
 * Builds the task tree that offers the source PC's drives and their top-level folders for
 * migration. OnInitialize prepares the folder filter for the source file system and the drive
 * mapping for the destination, and both must exist before any drive or folder is examined.
 * GetTasks then walks the source drive roots, turning each one that can be mapped into a drive
 * task followed by its folder tasks, and puts the group above them. Tasks are linked by id
 * strings, so a folder finds its parent through the same text that GetDriveTaskID produced for the
 * drive. The static functions need no initialized agent and also serve folders the user picks.
 */
#include "migration/CDataFoldersAgent.h"

#include "migration/CFolderMigrationTask.h"
#include "migration/CMigrationTexts.h"
#include "migration/CMigrationVolumes.h"
#include "platform/FileSystem.h"
#include "platform/VolumeInformation.h"
#include "zelviolib/model/CArgumentChecks.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/model/CFileSystemUtil.h"
#include "zelviolib/model/FileSystemDefs.h"

namespace ZelvioLib {

namespace {

constexpr const char16_t* kComputerId = u"MyComputer";
constexpr int kComputerIcon = 6;
constexpr int kDriveIcon = 17;
constexpr int kFolderIcon = 1;

} // namespace

// The two members look at opposite sides: the filter judges folders of the source, the drive list
// maps onto roots of the destination. The result is the drive list's own, so a destination without
// drives yields 0.
int CDataFoldersAgent::OnInitialize() {
    filter = Base::MakeSmart<CMigrationFolderFilter>(SourceFileSystem());
    driveList = Base::MakeSmart<CDriveList>();
    return driveList->Initialize(DestFileSystem());
}

// Null means the agent is not initialized, while an empty list means no source drive could be
// mapped. The list is flat: each drive task is directly followed by its folder tasks.
Base::SmartPtr<CMigrationAgent::TaskList> CDataFoldersAgent::GetTasks() {
    if (initialized == 0)
        return nullptr;
    auto tasks = Base::MakeSmart<TaskList>();
    // Kept in the member before the loop because IsOffered reads it to leave out folders that are
    // mount points themselves.
    sourceDrives = SourceFileSystem()->GetDriveRoots();
    if (sourceDrives)
        for (const Base::String& drive : *sourceDrives) {
            Base::SmartPtr<CDriveMigrationTask> task = GetDriveMigrationTask(drive);
            if (task.IsNull())
                continue;
            tasks->Add(task);
            tasks->AddRange(DetectRootFolderTasks(drive, task->get_ID()).get());
        }
    // The group is made only after the loop, when it is known whether it would have children. The
    // drive tasks already name kComputerId as their parent, so inserting it at 0 just puts it
    // ahead of them.
    if (tasks->get_Count() > 0) {
        auto computer = Base::MakeSmart<CMigrationTask>(kComputerId, Base::String(),
                                                        CMigrationTexts::Get(CMigrationTexts::MyComputer));
        computer->set_IconId(kComputerIcon);
        tasks->Insert(0, computer);
    }
    // Runs last so that the group is unchecked along with the drives and folders.
    for (const Base::SmartPtr<CMigrationTask>& task : *tasks)
        task->set_Checked(0);
    return tasks;
}

Base::String CDataFoldersAgent::GetDriveTaskID(const Base::String& drive) {
    return Base::String::Concat(u"Drive ", CArgumentChecks::NotEmpty(drive, u"Argument drive is NULL or empty"));
}

// The two prefixes keep a picked folder apart from a detected one with the same path:
// "/data/photos" gives "UserAddedFolder /data/photos" or "Folder /data/photos".
Base::String CDataFoldersAgent::GetFolderTaskID(const Base::String& folder, int userAdded) {
    CArgumentChecks::NotEmpty(folder, u"Argument folder is NULL or empty");
    return Base::String::Concat(userAdded != 0 ? u"UserAddedFolder " : u"Folder ", folder);
}

Base::SmartPtr<CMigrationTask> CDataFoldersAgent::GetFolderMigrationTask(const Base::String& id,
                                                                         const Base::String& parentID,
                                                                         const Base::String& sourceFolder,
                                                                         const Base::String& destFolder,
                                                                         const Base::String& sourceDrive) {
    CArgumentChecks::NotEmpty(id, u"Argument id is NULL or empty");
    CArgumentChecks::NotEmpty(sourceFolder, u"Argument sourceFolder is NULL or empty");
    CArgumentChecks::NotEmpty(destFolder, u"Argument destFolder is NULL or empty");
    // Locate wants a list of volumes, so the one drive is wrapped in a list. The "/" used for an
    // empty sourceDrive is only a placeholder, as onDrive then stays false.
    auto drive = Base::MakeSmart<Base::List<Base::String>>();
    drive->Add(sourceDrive.IsNullOrEmpty() ? Base::String(u"/") : sourceDrive);
    const CMigrationVolumes::Location where = CMigrationVolumes::Locate(*drive, sourceFolder);
    // The shorter text is used only if the folder really lies below sourceDrive. The drive's root
    // itself has nothing below it and keeps its whole path, so the task never gets an empty name.
    const bool onDrive = !sourceDrive.IsNullOrEmpty() && where.volume == sourceDrive && !where.below.IsNullOrEmpty();
    auto task = Base::MakeSmart<CFolderMigrationTask>(id, parentID, onDrive ? where.below : sourceFolder);
    task->set_Editable(1);
    task->set_DestinationEditable(1);
    task->set_IconId(kFolderIcon);
    // The pair holds the full paths whatever the task displays.
    task->get_FolderPairs()->Add(Base::MakeSmart<CMigrationFolderPair>(Base::MakeSmart<CMigrationFolder>(sourceFolder),
                                                                       Base::MakeSmart<CMigrationFolder>(destFolder)));
    return task;
}

Base::SmartPtr<CMigrationTask> CDataFoldersAgent::GetUserAddedFolderMigrationTask(IFileSystem* sourceFileSystem,
                                                                                  const Base::String& sourceFolder,
                                                                                  const Base::String& destFolder) {
    CArgumentChecks::NotEmpty(sourceFolder, u"Argument sourceFolder is NULL or empty");
    CArgumentChecks::NotEmpty(destFolder, u"Argument destFolder is NULL or empty");
    if (!CMigrationVolumes::IsFolderPath(sourceFolder) || !CMigrationVolumes::IsFolderPath(destFolder))
        return nullptr;
    // The longer list of all source volumes is needed here, since the caller does not say which
    // drive holds the folder. The volume found supplies both the parent id and the displayed path:
    // on "/data" the parent is "Drive /data".
    const CMigrationVolumes::Location where =
        CMigrationVolumes::Locate(*CMigrationVolumes::GetVolumes(sourceFileSystem), sourceFolder);
    if (where.volume.IsNullOrEmpty())
        return nullptr;
    // Mount points are case-sensitive names: the parent is the drive task's id as is.
    return GetFolderMigrationTask(GetFolderTaskID(sourceFolder, 1), GetDriveTaskID(where.volume), sourceFolder,
                                  destFolder, where.volume);
}

Base::SmartPtr<CDriveMigrationTask> CDataFoldersAgent::GetDriveMigrationTask(const Base::String& drive) {
    if (drive.IsNullOrEmpty())
        return nullptr;
    if (!CMigrationVolumes::IsDriveName(drive))
        return nullptr;
    Base::SmartPtr<Platform::CVolumeInformation> volume = SourceFileSystem()->GetVolumeInformation_(drive);
    // This label only chooses the destination. DetectRootFolderTasks passes the same one to
    // MapDriveRoot, so the folders land under the root that the drive task shows.
    const Base::String volumeLabel = volume ? volume->get_Name() : Base::String();
    const Base::String destDrive = driveList->MapDriveRoot(drive, volumeLabel);
    if (destDrive.IsNullOrEmpty())
        return nullptr;
    // Named as the file browser's tree names it: "Local Disk (/)" without a label of its own.
    Base::String label = CFileSystemUtil::GetOwnVolumeLabel(SourceFileSystem(), drive);
    if (label.IsNullOrEmpty())
        label = CMigrationTexts::Get(CMigrationTexts::LocalDisk);
    auto task = Base::MakeSmart<CDriveMigrationTask>(GetDriveTaskID(drive), kComputerId,
                                                     Base::String::Format(u"%s (%s)", label, drive));
    task->set_Editable(1);
    task->set_DestinationEditable(1);
    task->set_IconId(kDriveIcon);
    task->set_SourceDrive(drive);
    task->set_DestDrive(destDrive);
    return task;
}

// The tests on data already at hand come first; listing the subfolders, which asks the file system
// again, is left for folders that passed them. A null list is taken as unreadable. Before GetTasks
// has filled sourceDrives, the mount point test is skipped.
bool CDataFoldersAgent::IsOffered(const Base::String& path, Base::SmartPtr<CFileInfo> info) {
    if ((info->get_Attributes() & FILE_ATTRIBUTE_HIDDEN) != 0 || filter->IncludeFolder(path, info) == 0)
        return false;
    // A volume mounted on a folder of another is a drive task of its own.
    if (sourceDrives)
        for (const Base::String& drive : *sourceDrives)
            if (drive == path)
                return false;
    return !SourceFileSystem()->GetSubFolders(path).IsNull();
}

// An unreadable or unmapped drive gives an empty list rather than null, so GetTasks can append the
// result without a check.
Base::SmartPtr<CMigrationAgent::TaskList> CDataFoldersAgent::DetectRootFolderTasks(const Base::String& driveRoot,
                                                                                  const Base::String& parentID) {
    CArgumentChecks::NotEmpty(driveRoot, u"Argument driveRoot is NULL or empty");
    CArgumentChecks::NotEmpty(parentID, u"Argument parentID is NULL or empty");
    auto tasks = Base::MakeSmart<TaskList>();
    Base::SmartPtr<IFileSystem::FileInfoList> folders = SourceFileSystem()->GetSubFolders(driveRoot);
    if (folders.IsNull())
        return tasks;
    Base::SmartPtr<Platform::CVolumeInformation> volume = SourceFileSystem()->GetVolumeInformation_(driveRoot);
    const Base::String mappedRoot = driveList->MapDriveRoot(driveRoot, volume ? volume->get_Name() : Base::String());
    if (mappedRoot.IsNullOrEmpty())
        return tasks;
    for (const Base::SmartPtr<CFileInfo>& folder : *folders) {
        const Base::String path = Platform::CFileSystem::Combine(driveRoot, folder->get_Name());
        if (!IsOffered(path, folder))
            continue;
        tasks->Add(GetFolderMigrationTask(GetFolderTaskID(path, 0), parentID, path,
                                          driveList->MapTopLevelFolder(driveRoot, mappedRoot, folder->get_Name()),
                                          driveRoot));
    }
    return tasks;
}

} // namespace ZelvioLib
