#pragma once
#include "migration/CMigrationEngine.h"
#include "platform/AsyncTask.h"

namespace ZelvioLib {

// The scan on a thread of its own: detects the tasks and builds their tree, then
// lingers two seconds so that the scan page is seen (a cancel meanwhile fails the
// scan). 1 on success, 0 otherwise; the progress sink receives only Finish.
class CMigrationEngine::CScanAsyncTask : public Platform::CAsyncTask {
public:
    // The engine owns the task. A null engine throws ArgumentNullException "Argument
    // pEngine is NULL".
    explicit CScanAsyncTask(CMigrationEngine* pEngine);

protected:
    ~CScanAsyncTask() override = default;

    int Run() override;

private:
    CMigrationEngine* engine;
};

} // namespace ZelvioLib
