// The introduction page's offer of an update: Holvane ends only when the Updater
// has really been started.
#include "../OffscreenApp.h"
#include "holvane/HolvaneStrings.h"
#include "holvane/IntroPage.h"
#include "platform/CheckForUpdatesTask.h"
#include "platform/WindowMessage.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/QtWindowSink.h"
#include "uilib/Wizard.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QVBoxLayout>

namespace {

CRecordingApp& App() {
    return OffscreenApp<CRecordingApp>([] {
        Holvane::Strings::Install();
        UILib::CQtWindowSink::Install();
    });
}

} // namespace

TEST(IntroPageTest, AnUpdateThatCannotBeStartedIsToldAndHolvaneStays) {
    App().messages.clear();
    App().answer = UILib::IDYES;
    QDialog dialog;
    auto* wizard = new UILib::CWizard(&dialog);
    (new QVBoxLayout(&dialog))->addWidget(wizard);
    auto* page = new CIntroPage(wizard);
    wizard->AddPage(page);
    wizard->SetActivePage(0);
    dialog.show();
    QCoreApplication::processEvents();

    // No Updater lies beside this program: it cannot be started.
    Platform::CWindowMessage available(Platform::CCheckForUpdatesTask::UpdateMessage);
    page->OnWindowMessage(available);
    QCoreApplication::processEvents();
    const std::vector<UINT> told = {Holvane::Strings::IDS_UPDATE_AVAILABLE, Holvane::Strings::IDS_UPDATER_START_FAILED};
    EXPECT_EQ(App().messages, told);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), UILib::IDOK);
}
