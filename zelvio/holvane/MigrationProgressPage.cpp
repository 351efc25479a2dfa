/*
 * Runs the migration engine's transfer on top of CProgressPage by replacing its hooks for the
 * task, the start, the disk shortage text and the conflict dialog. Progress comes back through the
 * handler that the base passes to StartTask, and the base's Finish then asks DiskShortageMessage
 * which way the wizard goes.
 */
#include "holvane/MigrationProgressPage.h"

#include "holvane/ConflictDialog.h"
#include "holvane/HolvaneStrings.h"
#include "holvane/UiConflictResolver.h"
#include "migration/CMigrationAsyncTask.h"
#include "uilib/WindowHandles.h"
#include "zelvio/UiState.h"

using CMigrationAsyncTask = ZelvioLib::CMigrationEngine::CMigrationAsyncTask;

namespace {

Base::SmartPtr<CMigrationAsyncTask> MigrationTask() {
    CUiState* ui = CUiState::Get();
    if (ui == nullptr || ui->get_MigrationEngine().IsNull())
        return nullptr;
    return ui->get_MigrationEngine()->get_MigrationTask();
}

} // namespace

CMigrationProgressPage::CMigrationProgressPage(UILib::CWizard* pWizard)
    : CProgressPage(MigrationTemplateId, QStringLiteral("Transferring Data..."),
                    Holvane::Strings::IDS_QUERY_CANCEL_TRANSFER, pWizard) {}

Base::SmartPtr<Platform::CAsyncTask> CMigrationProgressPage::CurrentTask() { return MigrationTask(); }

void CMigrationProgressPage::StartTask(Platform::CProgressHandler* handler) {
    CUiState* ui = CUiState::Get();
    Base::SmartPtr<CMigrationAsyncTask> task = MigrationTask();
    if (ui == nullptr || task.IsNull())
        return;
    Base::SmartPtr<ZelvioLib::CMigrationEngine> engine = ui->get_MigrationEngine();
    // The resolver and the log path must be in place before Start, because the running task may
    // need them at once.
    engine->set_ConflictResolver(new CUiConflictResolver(UILib::CWindowHandles::HandleOf(this), task));
    engine->set_LogPath(ui->GetLogFilePath(u"Transfer"));
    task->Start(handler);
}

Base::String CMigrationProgressPage::DiskShortageMessage(int result) {
    Base::SmartPtr<CMigrationAsyncTask> task = MigrationTask();
    // An empty string sends the base's Finish to the next page, so failures other than a full disk
    // also go forward.
    if (result != 0 || task.IsNull() || task->get_Result() != ZelvioLib::SyncResult::NotEnoughSpace)
        return Base::String();
    return task->get_Message();
}

void CMigrationProgressPage::PrepareConflictDialog(CConflictDialog& dialog) { dialog.Migration = 1; }
