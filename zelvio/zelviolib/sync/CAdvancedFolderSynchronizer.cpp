/*
 * Runs a synchronisation as two separate calls that share the base class's state.
 * PerformEstimation starts a fresh log and byte counter, runs the pass with true and hands out the
 * counter's total. PerformSync reuses that counter and the file systems kept since then, so it has
 * to come second. It switches to the caller's log, runs the pass with false and settles the writes
 * before it reports a result.
 */
#include "zelviolib/sync/CAdvancedFolderSynchronizer.h"

#include "base/Exception.h"
#include "platform/ICanceled.h"
#include "platform/ISimpleProgress.h"
#include "platform/ProgressStageAdapter.h"
#include "zelviolib/operations/CDiskSpaceEstimator.h"
#include "zelviolib/sync/CSyncLog.h"
#include "zelviolib/sync/CSyncProgress.h"

namespace ZelvioLib {

namespace {

void CheckNotNull(const void* p, const char16_t* message) {
    if (p == nullptr)
        Base::Throw<Base::ArgumentNullException>(message);
}

} // namespace

CAdvancedFolderSynchronizer::CAdvancedFolderSynchronizer() = default;

CAdvancedFolderSynchronizer::~CAdvancedFolderSynchronizer() = default;

int CAdvancedFolderSynchronizer::PerformEstimation(std::uint64_t& bytes,
                                                   Base::SmartPtr<CDiskSpaceEstimator> estimator,
                                                   Platform::ICanceled* canceledInterface, IFileSystem* local,
                                                   IFileSystem* remote) {
    CheckNotNull(estimator, u"Argument diskSpaceEstimator is NULL");
    CheckNotNull(canceledInterface, u"Argument canceledInterface is NULL");
    CheckNotNull(local, u"Argument localFileSystem is NULL");
    CheckNotNull(remote, u"Argument remoteFileSystem is NULL");
    spaceMessage = Base::String();
    syncLog = Base::MakeSmart<CSyncLog>();
    diskSpaceEstimator = estimator;
    // Made without a sink; PerformSync attaches one when the total is known.
    syncProgress = Base::MakeSmart<CSyncProgress>(nullptr);
    // Stays false until the pass has run to its end, so a cancel or an exception leaves the
    // estimate marked as not whole. On a cancel, bytes also keeps the caller's value.
    estimateWhole = false;
    BeginRun(canceledInterface, local, remote);
    RunPass(true);
    if (IsCanceled())
        return 0;
    estimateWhole = true;
    bytes = syncProgress->get_TotalBytes();
    return 1;
}

SyncResult CAdvancedFolderSynchronizer::PerformSync(Platform::ISimpleProgress* progress,
                                                    Platform::ICanceled* canceledInterface,
                                                    Base::SmartPtr<CSyncLog> log) {
    CheckNotNull(progress, u"Argument progress is NULL");
    CheckNotNull(canceledInterface, u"Argument canceledInterface is NULL");
    CheckNotNull(log, u"Argument syncLog is NULL");
    // A null counter means that no estimation has set it. The return comes before the caller's log
    // is taken over.
    if (syncProgress.IsNull())
        return SyncResult::NotEstimated;
    syncLog = log;
    stageAdapter = Base::MakeSmart<Platform::CProgressStageAdapter>(progress, syncProgress->get_TotalBytes());
    syncProgress->set_Sink(stageAdapter);
    // The copy pass starts its own record: failures of the estimation went to the
    // estimation's log, and this log is the caller's.
    BeginRun(canceledInterface, localFileSystem, remoteFileSystem);
    syncProgress->Begin();
    try {
        RunPass(false);
        // Inside the try, so a link lost while settling is handled like one lost while copying.
        SettleWrites();
    } catch (Base::IOException*) {
        // What was copied before the link went is settled all the same.
        SettleWritesOfALostLink();
        // Passes on the caught pointer itself, so the exception must not be deleted here. Finish
        // and FinalResult are skipped.
        throw;
    }
    stageAdapter->Finish(1);
    return FinalResult();
}

} // namespace ZelvioLib
