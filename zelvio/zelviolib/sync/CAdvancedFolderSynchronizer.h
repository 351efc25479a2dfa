#pragma once
#include "zelviolib/sync/CFolderSynchronizer.h"

namespace Platform {
class CProgressStageAdapter;
class ISimpleProgress;
} // namespace Platform

namespace ZelvioLib {

// The synchroniser with its two passes called apart, for a migration: the caller
// estimates, checks free space itself with the estimator it passed, and then copies
// into its own log. The caller sets the direction (one way), rule, resolver and
// sending text and adds the pairs first.
//
// Between the two calls the synchroniser keeps the file systems, the cancel source
// and the estimator; the caller keeps them alive. Failed calls to the peer reach the
// caller as Base::IOException*; get_CopiesLeft then tells what the copy pass had not
// settled (all the estimate counted, when it had not begun).
class CAdvancedFolderSynchronizer : public virtual CFolderSynchronizer {
public:
    CAdvancedFolderSynchronizer();

    // The estimation pass: bytes := everything to copy plus the conflicts' sizes, with
    // the destination bytes added to diskSpaceEstimator. 1 when every pair was
    // estimated, 0 when cancelled. Nulls throw ArgumentNullException "Argument
    // diskSpaceEstimator is NULL", "Argument canceledInterface is NULL", "Argument
    // localFileSystem is NULL", "Argument remoteFileSystem is NULL", in that order.
    int PerformEstimation(std::uint64_t& bytes, Base::SmartPtr<CDiskSpaceEstimator> diskSpaceEstimator,
                          Platform::ICanceled* canceledInterface, IFileSystem* localFileSystem,
                          IFileSystem* remoteFileSystem);
    // The copy pass, ticking progress (worth the estimated bytes) and entering every
    // copy in syncLog; what it wrote is put on its devices before it ends, and the
    // copies a flush could not confirm are failures, taken back from their names
    // (CFolderSynchronizer::SettleWrites). NotEstimated without an estimation before it; else Canceled,
    // Success, or SuccessWithFailures when this pass entered a failure. Nulls throw
    // "Argument progress is NULL", "Argument canceledInterface is NULL", "Argument
    // syncLog is NULL", in that order.
    SyncResult PerformSync(Platform::ISimpleProgress* progress, Platform::ICanceled* canceledInterface,
                           Base::SmartPtr<CSyncLog> log);

protected:
    ~CAdvancedFolderSynchronizer() override;

private:
    Base::SmartPtr<Platform::CProgressStageAdapter> stageAdapter;
};

} // namespace ZelvioLib
