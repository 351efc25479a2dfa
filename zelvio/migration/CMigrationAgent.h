#pragma once
#include "base/List.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "migration/CMigrationTask.h"
#include "zelviolib/model/ISystem.h"

namespace ZelvioLib {

// One source of migration tasks for a scan: it looks at the old PC (source) and the
// new PC (destination) and offers the tasks that fit them. Made for one scan.
class CMigrationAgent : public virtual Base::Object {
public:
    using TaskList = Base::List<Base::SmartPtr<CMigrationTask>>;

    CMigrationAgent() = default;

    // Keeps both systems and returns OnInitialize. Nulls throw ArgumentNullException
    // "Argument sourceSystem is NULL" / "Argument destSystem is NULL".
    virtual int Initialize(Base::SmartPtr<ISystem> sourceSystem, Base::SmartPtr<ISystem> destSystem);
    // The tasks; null before Initialize.
    virtual Base::SmartPtr<TaskList> GetTasks() = 0;

protected:
    ~CMigrationAgent() override = default;

    virtual int OnInitialize();

    IFileSystem* SourceFileSystem() const { return sourceSystem->get_FileSystem().get(); }
    IFileSystem* DestFileSystem() const { return destSystem->get_FileSystem().get(); }

    int initialized = 0;
    Base::SmartPtr<ISystem> sourceSystem;
    Base::SmartPtr<ISystem> destSystem;
};

} // namespace ZelvioLib
