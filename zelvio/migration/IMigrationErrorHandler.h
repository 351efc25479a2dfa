#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "zelviolib/sync/CConflictResolver.h"
#include "zelviolib/sync/SyncDefs.h"

namespace ZelvioLib {

class CMigrationLog;

// What a migration task asks of the run that drives it: how to settle a file that
// exists on both PCs, who to ask when the rule says so, and where to record what
// was copied and what failed. The migration engine answers for every task it runs.
class IMigrationErrorHandler : public virtual Base::Object {
public:
    virtual ConflictResolution get_ConflictResolution() = 0;
    // May be null (then AskUser leaves both files as they are).
    virtual Base::SmartPtr<CConflictResolver> get_ConflictResolver() = 0;
    // The transfer log of the running migration.
    virtual Base::SmartPtr<CMigrationLog> get_MigrationLog() = 0;

protected:
    ~IMigrationErrorHandler() override = default;
};

} // namespace ZelvioLib
