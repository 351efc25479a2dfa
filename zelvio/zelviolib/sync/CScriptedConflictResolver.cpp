/*
 * Keeps the script as a queue: Add appends at the back, and ResolveConflict takes from the front
 * until only the fallback is left. Recording the name and taking the answer happen under one hold
 * of the lock, so names and answers stay in step.
 */
#include "zelviolib/sync/CScriptedConflictResolver.h"

#include "base/ScopeLock.h"
#include "zelviolib/sync/CFolderItem.h"

namespace ZelvioLib {

CScriptedConflictResolver::CScriptedConflictResolver(ConflictResolution fallback)
    : answers(Base::MakeSmart<Base::List<ConflictResolution>>()),
      askedNames(Base::MakeSmart<Base::List<Base::String>>()), fallback(fallback) {}

void CScriptedConflictResolver::Add(ConflictResolution answer) {
    Base::ScopeLock guard(&lock);
    answers->Add(answer);
}

ConflictResolution CScriptedConflictResolver::ResolveConflict(CFolderItem* leftItem, CFolderItem*, CFolder*,
                                                              CFolder*) {
    Base::ScopeLock guard(&lock);
    // Recorded before the script is checked, so conflicts settled by the fallback are listed too.
    askedNames->Add(leftItem != nullptr ? leftItem->get_Name() : Base::String());
    if (answers->get_Count() == 0)
        return fallback;
    const ConflictResolution answer = answers->get_Item(0);
    answers->RemoveAt(0);
    return answer;
}

Base::SmartPtr<Base::List<Base::String>> CScriptedConflictResolver::GetAskedNames() {
    Base::ScopeLock guard(&lock);
    auto copy = Base::MakeSmart<Base::List<Base::String>>();
    // The caller's list stays unchanged when later conflicts extend the record.
    copy->AddRange(askedNames);
    return copy;
}

} // namespace ZelvioLib
