/*
 * Runs two agents over the same pair of systems and joins what they find. Initialize has to return
 * 1 before GetTasks is asked for a result.
 */
#include "migration/CMigrationTaskDetector.h"

#include "migration/CDataFoldersAgent.h"
#include "migration/CUserProfileAgent.h"

namespace ZelvioLib {

CMigrationTaskDetector::CMigrationTaskDetector()
    : agents(Base::MakeSmart<Base::List<Base::SmartPtr<CMigrationAgent>>>()) {}

int CMigrationTaskDetector::Initialize(Base::SmartPtr<ISystem> sourceSystem, Base::SmartPtr<ISystem> destSystem) {
    // Cleared first, so a second call does not double the agents and their tasks.
    agents->Clear();
    agents->Add(Base::MakeSmart<CUserProfileAgent>());
    agents->Add(Base::MakeSmart<CDataFoldersAgent>());
    for (const Base::SmartPtr<CMigrationAgent>& agent : *agents)
        if (agent->Initialize(sourceSystem, destSystem) == 0)
            return 0;
    return 1;
}

Base::SmartPtr<CMigrationTaskDetector::TaskList> CMigrationTaskDetector::GetTasks() {
    auto tasks = Base::MakeSmart<TaskList>();
    // Agent order sets list order; an agent that returns null adds nothing.
    for (const Base::SmartPtr<CMigrationAgent>& agent : *agents)
        if (Base::SmartPtr<TaskList> found = agent->GetTasks())
            tasks->AddRange(found.get());
    return tasks;
}

} // namespace ZelvioLib
