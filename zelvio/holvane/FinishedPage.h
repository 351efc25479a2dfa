#pragma once
// "Finished": the outcome of a synchronisation.
#include "holvane/ZelvioPage.h"
#include "zelviolib/sync/CSyncReport.h"
#include "zelviolib/sync/SyncDefs.h"

class QLabel;

// Shows how the synchronisation ended with the files sent and received, offers the
// log, and ends the connection. Exit (or closing) ends the program, opening the share
// page first unless the user switched that off in the general settings.
class CFinishedPage : public CZelvioPage {
public:
    static constexpr UINT TemplateId = 148;
    static constexpr UINT ViewLogId = 1004, WarningId = 1036, SentPictureId = 1095, ReceivedPictureId = 1096;
    static constexpr UINT MessageId = 1018, SentId = 1037, ReceivedId = 1038;

    // Title and message of an outcome (0: the page's own texts), and whether it
    // shows the warning picture. A run whose only shortfall is conflicts left as
    // they were (the report's count, no failures) says so rather than speaking of
    // errors; one that left conflicts is never shown as a plain success.
    struct Outcome {
        UINT title;
        UINT message;
        bool warning;
    };
    static Outcome OutcomeOf(ZelvioLib::SyncResult result, const ZelvioLib::CSyncReport* report = nullptr);
    // A count line: the number of files, and the size of their bytes in parentheses
    // when there were any.
    static Base::String CountLine(UINT format, std::uint32_t files, std::uint64_t bytes);
    // What a run cut by the lost link left undone, below its message: the files still
    // to be copied, or that no file was copied when the link went before the copying;
    // empty for a report of a run the link did not cut, or with nothing left.
    static Base::String NotDoneLine(const ZelvioLib::CSyncReport* report);

    explicit CFinishedPage(UILib::CWizard* pWizard);
    Base::String GetPageName() override { return u"Finished"; }
    BOOL QueryClose() override;

protected:
    // What a page of another engine's run shows in place of the synchronisation's.
    struct Texts {
        UINT templateId;
        UINT success;              // the message of a run without failures
        UINT sentFormat;           // the sent (or copied) line
        bool received;             // whether there is a received line
        UINT lostNotice;           // the box shown after a lost connection over the cable
        UINT lostNoticeNetwork;    // the same over the network
        const char16_t* shareType; // the share page's "type"
    };
    CFinishedPage(const Texts& texts, UILib::CWizard* pWizard);
    // The run's result and report (null when there is none); false without an engine.
    virtual bool ReadRun(ZelvioLib::SyncResult& result, Base::SmartPtr<ZelvioLib::CSyncReport>& report);
    virtual Outcome OutcomeFor(ZelvioLib::SyncResult result, const ZelvioLib::CSyncReport* report) {
        return OutcomeOf(result, report);
    }
    // The engine's log path; empty when there is none.
    virtual Base::String LogPath();

    BOOL OnInitDialog() override;
    void OnActivate() override;
    void OnNext() override; // "Exit"
    void OnViewLog();

private:
    void OpenSharePage();

    Texts texts_;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* sent_ = nullptr;
    QLabel* received_ = nullptr;
    QWidget* warning_ = nullptr;
    QWidget* viewLog_ = nullptr;
    Base::SmartPtr<ZelvioLib::CSyncReport> report_;
};
