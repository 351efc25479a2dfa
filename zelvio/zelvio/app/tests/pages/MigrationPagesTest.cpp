// The migration pages without a display: the direction choice, the selection page's
// checks, and the scan page's move on when the scan ends.
#include "app/HolvaneStrings.h"
#include "app/MigrationOldNewPage.h"
#include "app/MigrationScanPage.h"
#include "app/MigrationSelectionPage.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/StyledApp.h"
#include "uilib/UiNodeTreeCtrl.h"
#include "uilib/Wizard.h"
#include "zelvio/UiState.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Records the message boxes instead of showing them.
class RecordingApp : public UILib::CStyledApp {
public:
    using CStyledApp::CStyledApp;
    int DoMessageBox(const char16_t*, UINT, UINT promptId) override {
        messages.push_back(promptId);
        return answer;
    }
    std::vector<UINT> messages;
    int answer = UILib::IDNO;
};

RecordingApp& App() {
    static int argc = 1;
    static char name[] = "holvane";
    static char* argv[] = {name, nullptr};
    static RecordingApp* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new RecordingApp(argc, argv);
    }();
    return *app;
}

// A page that only carries a name, standing in for the pages not under test.
class NamedPage : public CZelvioPage {
public:
    NamedPage(UILib::CWizard* wizard, const char16_t* name) : CZelvioPage(999, wizard), name_(name) {}
    Base::String GetPageName() override { return name_; }

private:
    Base::String name_;
};

class MigrationPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        App().messages.clear();
        App().answer = UILib::IDNO;
        dir = std::filesystem::temp_directory_path() / ("holvane-pages-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "run");
        std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        CUiState::Set(&ui);
        ASSERT_TRUE(ui.Initialize());
    }
    void TearDown() override {
        CUiState::Set(nullptr);
        std::filesystem::remove_all(dir);
    }

    // Runs the event loop until the condition holds or two seconds pass.
    template <class Condition>
    bool WaitFor(Condition condition) {
        QElapsedTimer timer;
        timer.start();
        while (!condition() && timer.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return condition();
    }

    RecordingApp& app = App(); // before any widget
    std::filesystem::path dir;
    CUiState ui;
    UILib::CWizard wizard;
};

} // namespace

TEST_F(MigrationPagesTest, EachChoiceSetsItsDirectionAndMovesToTheScan) {
    for (const int direction : {1, 2}) {
        UILib::CWizard local;
        auto* page = new COldNewPage(&local);
        local.AddPage(page);
        local.AddPage(new NamedPage(&local, u"Migration Scan"));
        local.SetActivePage(0);
        direction == 1 ? page->OnOldComputer() : page->OnNewComputer();
        EXPECT_EQ(direction, ui.get_MigrationEngine()->get_Direction());
        EXPECT_EQ(1, local.GetActiveIndex());
    }
}
