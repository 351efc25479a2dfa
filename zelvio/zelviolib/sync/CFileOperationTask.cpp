#include "zelviolib/sync/CFileOperationTask.h"

#include "zelviolib/local/records/CAbandonedSteps.h"
#include "zelviolib/model/CArgumentChecks.h"
#include "zelviolib/operations/CFileOperationsProcessor.h"

namespace ZelvioLib {

CSyncEngine::CFileOperationTask::CFileOperationTask(CSyncEngine* pEngine)
    : engine(CArgumentChecks::NotNull(pEngine, u"Argument pEngine is NULL")),
      operations(Base::MakeSmart<OperationList>()) {}

int CSyncEngine::CFileOperationTask::Run() {
    CAbandonedSteps::RemoveAbandoned();
    auto processor = Base::MakeSmart<CFileOperationsProcessor>();
    for (const Base::SmartPtr<CFileOperation>& operation : *operations)
        processor->Add(operation);
    unfinished_.store(operations->get_Count());
    const int result = processor->Run(progress, this, errorHandler);
    unfinished_.store(operations->get_Count() - processor->get_Completed());
    return result;
}

} // namespace ZelvioLib
