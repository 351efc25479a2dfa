/*
 * Turns the task's folder pairs into pairs of the synchroniser and drives that synchroniser
 * through estimation and copy. OnInitialize validates the folders and loads a new synchroniser,
 * PerformEstimation measures with it, and Run prepares the folders on both PCs before it copies;
 * the three have to come in that order because they share the one synchroniser. Refusals and
 * preparation failures return 0 and leave their reason in the migration log of the error handler.
 */
#include "migration/CFolderMigrationTask.h"

#include "migration/CMigrationLog.h"
#include "migration/CMigrationTexts.h"
#include "migration/CMigrationVolumes.h"
#include "migration/IMigrationErrorHandler.h"
#include "platform/Util.h"
#include "zelviolib/model/CArgumentChecks.h"
#include "zelviolib/model/CFolder.h"
#include "zelviolib/sync/CFolderPair.h"
#include "zelviolib/model/ISystem.h"

namespace ZelvioLib {

CFolderMigrationTask::CFolderMigrationTask(Base::String id, Base::String parentId, Base::String displayName)
    : CMigrationTask(id, parentId, displayName), folderPairs(Base::MakeSmart<PairList>()),
      synchronizer(Base::MakeSmart<CAdvancedFolderSynchronizer>()) {}

// Needs sourceSystem to be set, so it can be used only once the task has been given its systems.
IFileSystem* CFolderMigrationTask::SourceFileSystem() const { return sourceSystem->get_FileSystem().get(); }

IFileSystem* CFolderMigrationTask::DestFileSystem() const { return destSystem->get_FileSystem().get(); }

// The form of the path is tested first, so the whole-drive test sees only paths that IsFolderPath
// accepts. A refused path that holds a folder variable gets the more precise text about the
// variable.
UINT CFolderMigrationTask::RefusalOf(const Base::String& path) {
    if (!CMigrationVolumes::IsFolderPath(path))
        return CMigrationVolumes::HoldsFolderVariable(path.View()) ? UINT {CMigrationTexts::UndefinedFolder}
                                                                    : UINT {CMigrationTexts::NotFullPath};
    return CMigrationVolumes::IsWholeDrive(path) ? UINT {CMigrationTexts::WholeDrive} : 0u;
}

bool CFolderMigrationTask::CheckFolder(const Base::String& path, UINT textId) {
    const UINT refusal = RefusalOf(path);
    if (refusal == 0)
        return true;
    // The text takes the path first and the reason second, so each text passed as textId needs
    // room for both in that order.
    AddOtherFailure(Base::String::Format(CMigrationTexts::Get(textId), path, CMigrationTexts::Get(refusal)));
    return false;
}

int CFolderMigrationTask::OnInitialize() {
    // Replaced before any check, so a refused task is left with an empty synchroniser and not with
    // the pairs of an earlier attempt. Adding to the old one would make 2 pairs into 4 on the
    // second attempt.
    synchronizer = Base::MakeSmart<CAdvancedFolderSynchronizer>();
    if (folderPairs->get_Count() == 0) {
        AddOtherFailure(Base::String::Format(CMigrationTexts::Get(CMigrationTexts::SetAsideItem), DisplayName,
                                             CMigrationTexts::Get(CMigrationTexts::NoFolders)));
        return 0;
    }
    // Every refused folder is named, not only the first.
    bool usable = true;
    for (const Base::SmartPtr<CMigrationFolderPair>& pair : *folderPairs) {
        // CheckFolder stands to the left of && so that it runs even when usable is already false.
        // The other way round, the first refusal would keep later folders out of the log.
        usable = CheckFolder(pair->get_SourceFolder()->get_Folder(), CMigrationTexts::SetAsideSource) && usable;
        usable = CheckFolder(pair->get_DestFolder()->get_Folder(), CMigrationTexts::SetAsideDest) && usable;
    }
    // No pair is handed over until all folders have passed, so a task with three good pairs and
    // one bad one copies nothing.
    if (!usable)
        return 0;
    IFileSystem* sourceFs = SourceFileSystem();
    IFileSystem* destFs = DestFileSystem();
    for (const Base::SmartPtr<CMigrationFolderPair>& pair : *folderPairs) {
        const Base::SmartPtr<CMigrationFolder> source = pair->get_SourceFolder();
        const Base::SmartPtr<CMigrationFolder> dest = pair->get_DestFolder();
        // Left is the old PC and right the new one, which is what SyncLeftToRight below relies on;
        // swapping them would reverse the copy.
        auto left = Base::MakeSmart<CFolder>(source->get_Folder(), sourceFs);
        auto right = Base::MakeSmart<CFolder>(dest->get_Folder(), destFs);
        left->set_ExcludedSubfolders(source->get_ExcludedSubfolders());
        right->set_ExcludedSubfolders(dest->get_ExcludedSubfolders());
        synchronizer->AddFolderPair(Base::MakeSmart<CFolderPair>(left, right));
    }
    synchronizer->set_ConflictResolution(errorHandler->get_ConflictResolution());
    synchronizer->set_ConflictResolver(errorHandler->get_ConflictResolver());
    synchronizer->set_SyncDirection(SyncLeftToRight);
    synchronizer->set_SendingStr(CMigrationTexts::Get(CMigrationTexts::Copying));
    return 1;
}

int CFolderMigrationTask::PerformEstimation(std::uint64_t& bytes, Base::SmartPtr<CDiskSpaceEstimator> estimator,
                                            Platform::ICanceled* canceled) {
    CArgumentChecks::NotNull(canceled, u"Argument Canceled is NULL");
    // The source side counts as the sending side, whichever PC this is: a migration
    // only ever copies from the old PC to the new one.
    return synchronizer->PerformEstimation(bytes, estimator, canceled, SourceFileSystem(), DestFileSystem());
}

void CFolderMigrationTask::AddOtherFailure(const Base::String& text) {
    // Without a log the text is dropped, and the caller still reports its failure through its
    // return value.
    if (Base::SmartPtr<CMigrationLog> log = errorHandler->get_MigrationLog())
        log->AddOtherFailure(text);
}

int CFolderMigrationTask::PrepareFolders(CMigrationFolderPair* pair) {
    IFileSystem* sourceFs = SourceFileSystem();
    IFileSystem* destFs = DestFileSystem();
    const Base::String& source = pair->get_SourceFolder()->get_Folder();
    const Base::String& dest = pair->get_DestFolder()->get_Folder();
    // Listing the subfolders serves only as a test of whether the folder can be read; the list
    // itself is not used.
    if (sourceFs->GetSubFolders(source).IsNull()) {
        AddOtherFailure(Base::String::Format(u"Could not read directory '%s' on source computer. (%s)", source,
                                             Platform::CUtil::GetErrorMessage(sourceFs->GetLastError())));
        return 0;
    }
    // Creation is tried only when the folder is missing, so an existing destination is accepted as
    // it is.
    if (destFs->FolderExists(dest) == 0 && destFs->CreateFolder(dest) == 0) {
        AddOtherFailure(Base::String::Format(u"Could not create directory '%s' on destination computer. (%s)", dest,
                                             Platform::CUtil::GetErrorMessage(destFs->GetLastError())));
        return 0;
    }
    return 1;
}

int CFolderMigrationTask::Run(Platform::ISimpleProgress* progress, Platform::ICanceled* canceled) {
    CArgumentChecks::NotNull(progress, u"Argument Progress is NULL");
    CArgumentChecks::NotNull(canceled, u"Argument Canceled is NULL");
    // All pairs are prepared before the copy starts. If the third of three fails, folders created
    // for the first two remain on the new PC, but no file has been copied.
    for (const Base::SmartPtr<CMigrationFolderPair>& pair : *folderPairs)
        if (PrepareFolders(pair) == 0)
            return 0;
    Base::SmartPtr<CSyncLog> log = errorHandler->get_MigrationLog();
    // The synchroniser's codes: Success and SuccessWithFailures mean the copy pass went
    // through; Canceled and NotEstimated that it did not.
    const SyncResult result = synchronizer->PerformSync(progress, canceled, log);
    // Failures of single files still give 1; the migration run finds them by asking the log
    // afterwards.
    return result == SyncResult::Success || result == SyncResult::SuccessWithFailures ? 1 : 0;
}

CopiesLeft CFolderMigrationTask::get_CopiesLeft() { return synchronizer->get_CopiesLeft(); }

} // namespace ZelvioLib
