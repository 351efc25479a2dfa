/*
 * Feeds the shared finished page from the migration engine instead of the synchronisation's. The
 * constructor hands over the texts, and the overrides look up the engine afresh at each call, so
 * no pointer to it is kept here.
 */
#include "holvane/MigrationFinishedPage.h"

#include "holvane/HolvaneStrings.h"
#include "migration/CMigrationAsyncTask.h"
#include "zelvio/UiState.h"

using namespace Holvane::Strings;
using ZelvioLib::SyncResult;

namespace {

// Null when there is no UI state, so callers have to test the result before using it.
Base::SmartPtr<ZelvioLib::CMigrationEngine> Engine() {
    CUiState* ui = CUiState::Get();
    return ui != nullptr ? ui->get_MigrationEngine() : Base::SmartPtr<ZelvioLib::CMigrationEngine>();
}

} // namespace

CMigrationFinishedPage::CMigrationFinishedPage(UILib::CWizard* pWizard)
    : CFinishedPage(Texts{MigrationTemplateId, IDS_TRANSFER_SUCCESS, IDS_FILES_COPIED, false,
                          IDS_TRANSFER_CONNECTION_LOST, IDS_TRANSFER_CONNECTION_LOST_NETWORK, u"migration"},
                    pWizard) {}

CFinishedPage::Outcome CMigrationFinishedPage::MigrationOutcomeOf(SyncResult result) {
    switch (result) {
    case SyncResult::Success:
    // Zeros select the page's own texts.
    case SyncResult::NotEnoughSpace: return {0, 0, false};
    case SyncResult::SuccessWithFailures: return {IDS_TRANSFER_FINISHED_TITLE, IDS_TRANSFER_WITH_ERRORS, true};
    case SyncResult::ConnectionLost: return {IDS_TRANSFER_LOST_TITLE, IDS_TRANSFER_LOST_MESSAGE, false};
    // Also takes the InternalError that ReadRun reports for a missing task.
    default: return {IDS_TRANSFER_FAILED_TITLE, IDS_TRANSFER_FAILED_MESSAGE, false};
    }
}

bool CMigrationFinishedPage::ReadRun(SyncResult& result, Base::SmartPtr<ZelvioLib::CSyncReport>& report) {
    const auto engine = Engine();
    if (engine.IsNull())
        return false;
    const auto task = engine->get_MigrationTask();
    // An engine without a task still counts as a run: it gives InternalError and a null report,
    // which leads to the failure texts. Only a missing engine returns false, with both outputs
    // untouched.
    result = task.IsNull() ? SyncResult::InternalError : task->get_Result();
    report = task.IsNull() ? nullptr : task->get_Report();
    return true;
}

Base::String CMigrationFinishedPage::LogPath() {
    const auto engine = Engine();
    return engine.IsNull() ? Base::String() : engine->get_LogPath();
}
