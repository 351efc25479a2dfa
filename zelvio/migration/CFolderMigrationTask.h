#pragma once
#include "base/List.h"
#include "base/SmartPtr.h"
#include "migration/CMigrationFolderPair.h"
#include "migration/CMigrationTask.h"
#include "zelviolib/sync/CAdvancedFolderSynchronizer.h"
#include "zelviolib/sync/CSyncLog.h"

namespace ZelvioLib {

class IFileSystem;

// One or more folders of the old PC copied one way into folders of the new PC by the
// sync engine's synchroniser: what is missing on the new PC is copied, a file that
// differs goes to the conflict rule, and nothing on the new PC is deleted.
//
// Each Initialize prepares a synchroniser of its own, so that a run repeated after
// a shortage of disk space estimates the pairs once, not once per attempt.
class CFolderMigrationTask : public virtual CMigrationTask {
public:
    using PairList = Base::List<Base::SmartPtr<CMigrationFolderPair>>;

    CFolderMigrationTask(Base::String id, Base::String parentId, Base::String displayName);

    // The pairs themselves; callers add to the list.
    Base::SmartPtr<PairList> get_FolderPairs() const { return folderPairs; }

    // A null canceled throws ArgumentNullException "Argument Canceled is NULL".
    int PerformEstimation(std::uint64_t& bytes, Base::SmartPtr<CDiskSpaceEstimator> estimator,
                          Platform::ICanceled* canceled) override;
    // For each pair: a source folder that cannot be read, or a destination folder
    // that is missing and cannot be created, is entered in the log's other failures
    // and ends the task with 0 before anything is copied. Then the copy: 1 when the
    // synchroniser finished (with or without failures of single files), 0 when it was
    // cancelled or had not estimated. Nulls throw ArgumentNullException "Argument
    // Progress is NULL" / "Argument Canceled is NULL". A lost peer reaches the caller
    // as Base::IOException*.
    int Run(Platform::ISimpleProgress* progress, Platform::ICanceled* canceled) override;
    // The synchroniser's account of the files it counted and has not settled.
    CopiesLeft get_CopiesLeft() override;

protected:
    ~CFolderMigrationTask() override = default;

    // A fresh synchroniser with the pairs. 0 without pairs, or when a folder is not
    // an absolute path free of folder variables, or is the whole drive "/" of its PC;
    // each such folder (or the task, without pairs) is then entered in the log's
    // other failures with the reason, since the run sets the task aside. A folder that
    // is a mount point of its own (Documents on a disk of its own) is a folder.
    int OnInitialize() override;

private:
    IFileSystem* SourceFileSystem() const;
    IFileSystem* DestFileSystem() const;
    // The text id of why the folder cannot be a side of a pair; 0 when it can.
    static UINT RefusalOf(const Base::String& path);
    // false after entering the refused folder in the log's other failures with the
    // line `textId` (one side's).
    bool CheckFolder(const Base::String& path, UINT textId);
    // Checks one pair's folders before the copy; 0 after entering the failure.
    int PrepareFolders(CMigrationFolderPair* pair);
    void AddOtherFailure(const Base::String& text);

    Base::SmartPtr<PairList> folderPairs;
    Base::SmartPtr<CAdvancedFolderSynchronizer> synchronizer;
};

} // namespace ZelvioLib
