#pragma once
#include "base/List.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "migration/CMigrationTask.h"

namespace ZelvioLib {

// A whole fixed drive of the old PC: the group entry of the drive's top-level folder
// tasks, holding the drive (its mount point) and the drive of the new PC the user
// chose for it. It copies nothing itself.
class CDriveMigrationTask : public virtual CMigrationTask {
public:
    using TaskList = Base::List<Base::SmartPtr<CMigrationTask>>;

    CDriveMigrationTask(Base::String id, Base::String parentId, Base::String displayName);

    // Empty until set.
    const Base::String& get_SourceDrive() const { return sourceDrive; }
    const Base::String& get_DestDrive() const { return destDrive; }
    // A value that is not a mount point (CMigrationVolumes::IsDriveName) throws
    // InvalidArgumentException "val is not a valid drive string".
    void set_SourceDrive(Base::String val);
    // As set_SourceDrive. The first destination set is where the child tasks were
    // placed; UpdateChildTasks moves them from there to a later one.
    void set_DestDrive(Base::String val);

    // Moves the destination of every folder task of `tasks` that is this task's
    // child (parent id equal ignoring case) and has exactly one pair from the drive
    // the children were on to the destination drive: the path below the old drive,
    // kept, below the new one. A destination that is the old drive itself, or lies on
    // another drive, stays. A null list throws ArgumentNullException "Argument tasks
    // is NULL"; with no destination drive nothing happens.
    void UpdateChildTasks(Base::SmartPtr<TaskList> tasks);

protected:
    ~CDriveMigrationTask() override = default;

private:
    static Base::String CheckedDrive(const Base::String& val);

    Base::String sourceDrive;
    Base::String destDrive;
    Base::String childrenDrive; // the destination drive the children's folders are on
};

} // namespace ZelvioLib
