// The Finished pages after a run that the lost link cut: below the loss's message they
// say what the run left undone, in room enough for it, and the user is then told of
// the loss in a box. Pictures of the pages go to Testing/screenshots.
#include "../OffscreenApp.h"
#include "StateFolders.h"
#include "holvane/FinishedPage.h"
#include "holvane/HolvaneStrings.h"
#include "holvane/MigrationFinishedPage.h"
#include "platform/Util.h"
#include "uilib/ControlName.h"
#include "uilib/QtWindowSink.h"
#include "uilib/Wizard.h"
#include "zelvio/UiState.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

using ZelvioLib::CSyncReport;
using ZelvioLib::SyncResult;

CRecordingApp& App() {
    return OffscreenApp<CRecordingApp>([] {
        Holvane::Strings::Install();
        UILib::CQtWindowSink::Install();
    });
}

// A Finished page that reads the run it is given instead of the engine's.
template <class Page>
class GivenRunPage : public Page {
public:
    GivenRunPage(UILib::CWizard* wizard, SyncResult result, Base::SmartPtr<CSyncReport> report)
        : Page(wizard), result_(result), report_(report) {}

protected:
    bool ReadRun(SyncResult& result, Base::SmartPtr<CSyncReport>& report) override {
        result = result_;
        report = report_;
        return true;
    }

private:
    SyncResult result_;
    Base::SmartPtr<CSyncReport> report_;
};

class FinishedPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.messages.clear();
        app.texts.clear();
        dir = std::filesystem::temp_directory_path() / ("holvane-finished-" + std::to_string(::getpid()));
        UseStateFoldersIn(dir);
        CUiState::Set(&ui);
        ASSERT_TRUE(ui.Initialize());
    }
    void TearDown() override {
        CUiState::Set(nullptr);
        std::filesystem::remove_all(dir);
    }

    // A report of a run the link cut: one file sent, and what was left.
    static Base::SmartPtr<CSyncReport> LostReport(ZelvioLib::CopiesLeft left) {
        auto report = Base::MakeSmart<CSyncReport>();
        report->SendSuccesses = 1;
        report->SentBytes = 1000;
        report->ConnectionLost = true;
        report->NotCopied = left;
        return report;
    }

    // Shows the page in a dialog as the main window does, until it has activated;
    // returns its message label.
    template <class Page>
    QLabel* Show(QDialog& dialog, SyncResult result, Base::SmartPtr<CSyncReport> report) {
        dialog.setFixedSize(CZelvioPage::Width, CZelvioPage::Height);
        auto* wizard = new UILib::CWizard(&dialog);
        wizard->setGeometry(dialog.rect());
        wizard->AddPage(new GivenRunPage<Page>(wizard, result, report));
        wizard->SetActivePage(0);
        dialog.show();
        QElapsedTimer timer;
        timer.start();
        while (app.messages.empty() && timer.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return dialog.findChild<QLabel*>(UILib::ControlName(CFinishedPage::MessageId));
    }
    // The label holds its text whole, also with the desktop's font two points larger.
    static void ExpectRoom(QLabel* label) {
        EXPECT_LE(label->heightForWidth(label->width()), label->height()) << label->text().toStdString();
        QFont larger = label->font();
        larger.setPointSizeF(larger.pointSizeF() + 2);
        label->setFont(larger);
        EXPECT_LE(label->heightForWidth(label->width()), label->height()) << "larger font";
    }
    static void Save(QDialog& dialog, const char* name) {
        std::filesystem::create_directories(QUOLVEX_BINARY_DIR "/Testing/screenshots");
        dialog.grab().save(QString::fromUtf8(QUOLVEX_BINARY_DIR "/Testing/screenshots/") + QString::fromUtf8(name));
    }

    CRecordingApp& app = App(); // before any widget
    std::filesystem::path dir;
    CUiState ui;
};

} // namespace

TEST_F(FinishedPageTest, ASynchronizationCutByTheLostLinkTellsWhatItLeftUndone) {
    using namespace Holvane::Strings;
    const std::string lost = Platform::CUtil::LoadString(IDS_CONNECTION_LOST_MESSAGE).ToUtf8();
    const std::string size = Platform::CUtil::FormatByteSize((256ull << 20) + 20045).ToUtf8();
    const struct Case {
        ZelvioLib::CopiesLeft left;
        std::string message;
        const char* picture;
    } cases[] = {
        {{true, 11, (256ull << 20) + 20045}, lost + "\nStill to be copied: 11 files (" + size + ").",
         "finished-link-lost.png"},
        {{true, 1, 10}, lost + "\nStill to be copied: 1 file (10 bytes).", nullptr},
        {{false, 0, 0}, lost + "\nNo file was copied.", nullptr},
        {{true, 0, 0}, lost, nullptr},
    };
    for (const Case& c : cases) {
        app.messages.clear();
        QDialog dialog;
        QLabel* message = Show<CFinishedPage>(dialog, SyncResult::ConnectionLost, LostReport(c.left));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->text().toStdString(), c.message);
        // Then the box of the loss, as before.
        EXPECT_EQ(app.messages.size(), 1u);
        if (c.picture != nullptr)
            Save(dialog, c.picture);
        ExpectRoom(message);
    }
    // A run the link did not cut says nothing of it.
    app.messages.clear();
    QDialog dialog;
    QLabel* message = Show<CFinishedPage>(dialog, SyncResult::Success, Base::MakeSmart<CSyncReport>());
    EXPECT_EQ(message->text().toStdString(), Platform::CUtil::LoadString(IDS_SYNC_SUCCESS).ToUtf8());
}

TEST_F(FinishedPageTest, ATransferCutByTheLostLinkTellsWhatItLeftUndone) {
    using namespace Holvane::Strings;
    QDialog dialog;
    QLabel* message = Show<CMigrationFinishedPage>(dialog, SyncResult::ConnectionLost,
                                                   LostReport({true, 2, (200u << 20) + 1000}));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text().toStdString(),
              Platform::CUtil::LoadString(IDS_TRANSFER_LOST_MESSAGE).ToUtf8() + "\nStill to be copied: 2 files (" +
                  Platform::CUtil::FormatByteSize((200u << 20) + 1000).ToUtf8() + ").");
    EXPECT_EQ(app.messages, std::vector<UINT>{IDS_TRANSFER_CONNECTION_LOST});
    Save(dialog, "migration-finished-link-lost.png");
    ExpectRoom(message);
}
