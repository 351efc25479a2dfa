#pragma once
#include "base/Object.h"
#include "zelviolib/sync/SyncDefs.h"

namespace ZelvioLib {

class CFolder;
class CFolderItem;

// Decides a conflict when the rule is AskUser. The application asks the user in a
// window; tests script the answers (CScriptedConflictResolver).
//
// Called on the synchroniser's thread, which waits for the answer: an implementation
// that asks another thread must also end its wait when the run is cancelled. It may
// remember an answer and give it again for the rest of a run without asking.
class CConflictResolver : public virtual Base::Object {
public:
    // The rule for this one conflict of leftItem (in leftFolder) against rightItem (in
    // rightFolder). AskUser means: leave it alone.
    virtual ConflictResolution ResolveConflict(CFolderItem* leftItem, CFolderItem* rightItem, CFolder* leftFolder,
                                               CFolder* rightFolder) = 0;

protected:
    CConflictResolver() = default;
    ~CConflictResolver() override = default;
};

} // namespace ZelvioLib
