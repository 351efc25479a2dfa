#pragma once
#include "base/List.h"
#include "base/Lock.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "zelviolib/sync/CConflictResolver.h"

namespace ZelvioLib {

// A resolver that answers from a script instead of asking anybody: the answers
// given to Add, in order, then `fallback` for every further conflict. It records the
// name of each conflict it was asked about, so that a caller can check which
// conflicts reached the resolver and in what order. Runs headless (tests, a peer
// without windows).
//
// Add before the run; the synchroniser's thread asks, and any thread may read the
// record afterwards. One lock guards the script and the record.
class CScriptedConflictResolver : public CConflictResolver {
public:
    explicit CScriptedConflictResolver(ConflictResolution fallback = ConflictResolution::AskUser);

    // Appends an answer to the script.
    void Add(ConflictResolution answer);
    // The next answer of the script (or the fallback), recording leftItem's name
    // ("" for a null item).
    ConflictResolution ResolveConflict(CFolderItem* leftItem, CFolderItem* rightItem, CFolder* leftFolder,
                                       CFolder* rightFolder) override;
    // A copy of the names asked about, in order.
    Base::SmartPtr<Base::List<Base::String>> GetAskedNames();

protected:
    ~CScriptedConflictResolver() override = default;

private:
    Base::Lock lock;
    Base::SmartPtr<Base::List<ConflictResolution>> answers;
    Base::SmartPtr<Base::List<Base::String>> askedNames;
    const ConflictResolution fallback;
};

} // namespace ZelvioLib
