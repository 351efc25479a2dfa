#include "zelviolib/sync/CInitAsyncTask.h"

#include "platform/Platform.h"
#include "zelviolib/local/records/CAbandonedSteps.h"
#include "zelviolib/model/CArgumentChecks.h"

namespace ZelvioLib {

CSyncEngine::CInitAsyncTask::CInitAsyncTask(CSyncEngine* pEngine)
    : engine(CArgumentChecks::NotNull(pEngine, u"Argument pEngine is NULL")) {}

int CSyncEngine::CInitAsyncTask::Run() {
    if (Platform::CPlatform::InitializePlatform() == 0)
        return 0;
    // What an earlier process of the program left half-written when it died.
    CAbandonedSteps::RemoveAbandoned();
    if (engine->CreateDefaultSyncItems() == 0 || engine->BuildSyncItemTree() == 0)
        return 0;
    engine->set_Initialized(1);
    return 1;
}

} // namespace ZelvioLib
