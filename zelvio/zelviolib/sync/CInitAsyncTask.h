#pragma once
#include "platform/AsyncTask.h"
#include "zelviolib/sync/CSyncEngine.h"

namespace ZelvioLib {

// The engine's start-up, on a thread of its own: the platform start-up (counted; the
// engine's Uninitialize undoes it), the default sync items and their tree. The
// engine counts as initialised once all of it has succeeded.
class CSyncEngine::CInitAsyncTask : public Platform::CAsyncTask {
public:
    // A null engine throws ArgumentNullException "Argument pEngine is NULL". The
    // engine owns the task.
    explicit CInitAsyncTask(CSyncEngine* pEngine);

protected:
    ~CInitAsyncTask() override = default;

    // 1 when the engine is initialised afterwards.
    int Run() override;

private:
    CSyncEngine* engine;
};

} // namespace ZelvioLib
