/*
 * Runs the engine's detection and then its tree build, where a 0 from either ends the scan at
 * once, and afterwards waits in short steps.
 */
#include "migration/CScanAsyncTask.h"

#include "zelviolib/model/CArgumentChecks.h"

#include <chrono>
#include <thread>

namespace ZelvioLib {

namespace {

constexpr int kPauses = 20;
constexpr auto kPause = std::chrono::milliseconds(100);

} // namespace

CMigrationEngine::CScanAsyncTask::CScanAsyncTask(CMigrationEngine* pEngine)
    : engine(CArgumentChecks::NotNull(pEngine, u"Argument pEngine is NULL")) {}

int CMigrationEngine::CScanAsyncTask::Run() {
    if (engine->DetectTasks() == 0 || engine->BuildTaskTree() == 0)
        return 0;
    // Twenty naps of 100 ms give the two seconds, and a cancel is noticed before the next nap.
    for (int i = 0; i < kPauses; ++i) {
        if (IsCanceled() != 0)
            return 0;
        std::this_thread::sleep_for(kPause);
    }
    return 1;
}

} // namespace ZelvioLib
