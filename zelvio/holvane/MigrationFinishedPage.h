#pragma once
// "Migration Finished": the outcome of a transfer.
#include "holvane/FinishedPage.h"

// The sync Finished page over the migration engine's run: one line of files copied,
// the transfer's own texts for each outcome, the transfer log, and the share page of
// the type "migration".
class CMigrationFinishedPage : public CFinishedPage {
public:
    static constexpr UINT MigrationTemplateId = 196;

    static Outcome MigrationOutcomeOf(ZelvioLib::SyncResult result);

    explicit CMigrationFinishedPage(UILib::CWizard* pWizard);
    Base::String GetPageName() override { return u"Migration Finished"; }

protected:
    bool ReadRun(ZelvioLib::SyncResult& result, Base::SmartPtr<ZelvioLib::CSyncReport>& report) override;
    Outcome OutcomeFor(ZelvioLib::SyncResult result, const ZelvioLib::CSyncReport*) override {
        return MigrationOutcomeOf(result);
    }
    Base::String LogPath() override;
};
