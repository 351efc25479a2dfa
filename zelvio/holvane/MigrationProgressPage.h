#pragma once
// "Migration Progress": runs the transfer of the checked migration tasks.
#include "holvane/ProgressPage.h"

// The sync progress page's behaviour over the migration engine's run: the transfer
// log is "Transfer", the conflict dialog names the sides source and destination, and
// a shortage of disk space goes back to the selection page with the engine's message.
class CMigrationProgressPage : public CProgressPage {
public:
    static constexpr UINT MigrationTemplateId = 195;

    explicit CMigrationProgressPage(UILib::CWizard* pWizard);
    Base::String GetPageName() override { return u"Migration Progress"; }

protected:
    Base::SmartPtr<Platform::CAsyncTask> CurrentTask() override;
    void StartTask(Platform::CProgressHandler* handler) override;
    Base::String DiskShortageMessage(int result) override;
    void PrepareConflictDialog(CConflictDialog& dialog) override;
};
