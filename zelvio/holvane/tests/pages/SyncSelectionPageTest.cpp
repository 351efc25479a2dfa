// The Sync Selection page on a French desktop: its default items carry the names the
// user's own folders have, as xdg-user-dirs-update made them for that language.
#include "../OffscreenApp.h"
#include "holvane/HolvaneStrings.h"
#include "holvane/SelectionPage.h"
#include "uilib/QtWindowSink.h"
#include "uilib/UiNodeTreeCtrl.h"
#include "uilib/Wizard.h"
#include "zelvio/UiState.h"
#include "zelviolib/sync/CInitAsyncTask.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The strings and the window sink are installed by the function handed to OffscreenApp, so the
// fixture gets both simply by asking for the application.
CRecordingApp& App() {
    return OffscreenApp<CRecordingApp>([] {
        Holvane::Strings::Install();
        UILib::CQtWindowSink::Install();
    });
}

// Runs the command through the shell and gathers what it prints in pieces of at most 511
// characters, so longer lines are joined again. If the pipe cannot be opened the result is empty.
std::string Output(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            text += buffer;
        ::pclose(pipe);
    }
    // The newline that ends the printed path would otherwise become part of the folder name taken
    // from it.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

class SyncSelectionPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        dir = std::filesystem::temp_directory_path() / ("holvane-selection-" + std::to_string(::getpid()));
        home = dir / "home";
        std::filesystem::create_directories(home / ".config");
        std::filesystem::create_directories(dir / "run");
        std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
        // A French desktop: the locale built into the test folder, the user's folders
        // made and named by xdg-user-dirs-update for it.
        const std::string env = "HOME='" + home.string() + "' XDG_CONFIG_HOME='" + (home / ".config").string() +
                                "' LOCPATH='" + dir.string() + "' LANG=fr_FR.UTF-8 LC_ALL=fr_FR.UTF-8 ";
        // LOCPATH names the parent of this folder, so the C library finds fr_FR.UTF-8 there and
        // the system needs no French locale. This has to succeed before the folders are named.
        ASSERT_EQ(std::system(("localedef -i fr_FR -f UTF-8 '" + (dir / "fr_FR.UTF-8").string() + "' 2>/dev/null")
                                  .c_str()),
                  0);
        ASSERT_EQ(std::system((env + "xdg-user-dirs-update --force").c_str()), 0);
        // The order matches the literal list in the test. Only the last path part is kept: a path
        // ending in home/Images gives "Images".
        for (const char* kind : {"DOCUMENTS", "PICTURES", "MUSIC", "VIDEOS", "DESKTOP"})
            expected.push_back(std::filesystem::path(Output(env + "xdg-user-dir " + kind)).filename().string());
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        // The environment is set by now, so that start-up works with the test's folders.
        CUiState::Set(&ui);
        ASSERT_TRUE(ui.Initialize());
        int initialised = 0;
        ui.get_SyncEngine()->get_InitTask()->WaitForResult(&initialised);
        ASSERT_EQ(initialised, 1);
    }
    void TearDown() override {
        // The fixture destroys ui after TearDown, so the global pointer is cleared while its
        // target still lives.
        CUiState::Set(nullptr);
        std::filesystem::remove_all(dir);
    }

    // Members are built in declaration order; this one must stay ahead of wizard.
    CRecordingApp& app = App(); // before any widget
    std::filesystem::path dir, home;
    std::vector<std::string> expected;
    CUiState ui;
    UILib::CWizard wizard;
};

} // namespace

TEST_F(SyncSelectionPageTest, TheDefaultItemsAreShownByTheUsersOwnFolderNames) {
    ASSERT_EQ(expected, (std::vector<std::string>{"Documents", "Images", "Musique", "Vidéos", "Bureau"}))
        << "the oracle made a French desktop";
    auto* page = new CSelectionPage(&wizard);
    wizard.AddPage(page);
    wizard.SetActivePage(0);
    QCoreApplication::processEvents();
    std::vector<std::string> shown;
    for (int i = 0; i < page->Tree()->topLevelItemCount(); ++i)
        shown.push_back(page->Tree()->topLevelItem(i)->text(0).toStdString());
    // Sorting both sides leaves the order of the items out of the check, while a missing, extra or
    // doubled name still fails.
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
    // A look at the page as the user sees it.
    if (const char* screens = std::getenv("QUOLVEX_SCREENSHOTS")) {
        // Saving a picture does not create missing folders.
        QDir().mkpath(QString::fromUtf8(screens));
        page->window()->grab().save(QString::fromUtf8(screens) + QStringLiteral("/sync-selection-fr.png"));
    }
}
