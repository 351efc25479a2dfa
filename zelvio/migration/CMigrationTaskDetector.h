#pragma once
#include "base/List.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "migration/CMigrationAgent.h"

namespace ZelvioLib {

// Finds the migration tasks that fit two PCs by asking its agents in turn: the user
// profile agent, then the data-folders agent. The result is one flat list whose ids
// and parent ids form the migration tree. Made for one scan.
class CMigrationTaskDetector : public virtual Base::Object {
public:
    using TaskList = CMigrationAgent::TaskList;

    CMigrationTaskDetector();

    // New agents, each initialised with both systems; 0 as soon as one refuses.
    virtual int Initialize(Base::SmartPtr<ISystem> sourceSystem, Base::SmartPtr<ISystem> destSystem);
    // Every agent's tasks in agent order.
    virtual Base::SmartPtr<TaskList> GetTasks();

protected:
    ~CMigrationTaskDetector() override = default;

private:
    Base::SmartPtr<Base::List<Base::SmartPtr<CMigrationAgent>>> agents;
};

} // namespace ZelvioLib
