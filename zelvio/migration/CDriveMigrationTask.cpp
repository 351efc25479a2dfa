/*
 * Holds a validated source and destination drive and, after a new destination is chosen, re-roots
 * the child tasks' destination folders on it. The setter only records the choice; UpdateChildTasks
 * has to follow, and it compares childrenDrive with destDrive to know where the folders come from.
 */
#include "migration/CDriveMigrationTask.h"

#include "base/Exception.h"
#include "migration/CFolderMigrationTask.h"
#include "migration/CMigrationVolumes.h"
#include "platform/FileSystem.h"
#include "zelviolib/model/CArgumentChecks.h"

namespace ZelvioLib {

CDriveMigrationTask::CDriveMigrationTask(Base::String id, Base::String parentId, Base::String displayName)
    : CMigrationTask(id, parentId, displayName) {}

Base::String CDriveMigrationTask::CheckedDrive(const Base::String& val) {
    if (!CMigrationVolumes::IsDriveName(val))
        Base::Throw<Base::InvalidArgumentException>(u"val is not a valid drive string");
    return val;
}

void CDriveMigrationTask::set_SourceDrive(Base::String val) { sourceDrive = CheckedDrive(val); }

void CDriveMigrationTask::set_DestDrive(Base::String val) {
    destDrive = CheckedDrive(val);
    // Later calls leave childrenDrive alone, because it must go on naming the drive the folders
    // are still on until they are moved.
    if (childrenDrive.IsNullOrEmpty())
        childrenDrive = destDrive;
}

void CDriveMigrationTask::UpdateChildTasks(Base::SmartPtr<TaskList> tasks) {
    CArgumentChecks::NotNull(tasks, u"Argument tasks is NULL");
    if (destDrive.IsNullOrEmpty())
        return;
    auto oldDrive = Base::MakeSmart<Base::List<Base::String>>();
    oldDrive->Add(childrenDrive);
    for (const Base::SmartPtr<CMigrationTask>& task : *tasks) {
        auto* folderTask = dynamic_cast<CFolderMigrationTask*>(task.get());
        if (folderTask == nullptr || !Base::String::EqualsIgnoreCase(task->get_ParentID(), ID) ||
            folderTask->get_FolderPairs()->get_Count() != 1)
            continue;
        const Base::SmartPtr<CMigrationFolder> dest = folderTask->get_FolderPairs()->get_Item(0)->get_DestFolder();
        const CMigrationVolumes::Location where = CMigrationVolumes::Locate(*oldDrive, dest->get_Folder());
        // With childrenDrive "/mnt/a" and destDrive "/mnt/b", "/mnt/a/Music" becomes
        // "/mnt/b/Music".
        if (where.volume != childrenDrive || where.below.IsNullOrEmpty())
            continue;
        dest->set_Folder(Platform::CFileSystem::Combine(destDrive, where.below));
    }
    // Recorded after the loop, so the next change of drive starts from here.
    childrenDrive = destDrive;
}

} // namespace ZelvioLib
