// The main window's menu and the About dialog, without a display.
#include "../OffscreenApp.h"
#include "holvane/AboutDlg.h"
#include "holvane/HolvaneStrings.h"
#include "holvane/ZelvioDlg.h"
#include "uilib/ControlName.h"
#include "uilib/FlatButton.h"
#include "uilib/StyledApp.h"
#include "uilib/WindowHandles.h"
#include "zelvio/ShellMessages.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

// Hands the application out as its base class, as these tests need it to exist but do not read its
// recorded messages.
UILib::CStyledApp& App() { return OffscreenApp<CRecordingApp>(); }

// Runs `check` on the window that a modal loop or a popup shows next, from that loop.
void OnNextModal(std::function<void(QWidget*)> check) {
    // The timer fires once an event loop runs, so this has to be called before the action that
    // opens the window: that action blocks in its own loop until the check closes the window.
    QTimer::singleShot(0, [check] {
        // Menus are popups and not modal windows, so both kinds are asked for, the popup first.
        QWidget* shown = QApplication::activePopupWidget();
        if (shown == nullptr)
            shown = QApplication::activeModalWidget();
        // A failed assertion leaves just this lambda, and the test itself goes on. Callers
        // therefore look afterwards at a value that the check sets.
        ASSERT_NE(shown, nullptr);
        check(shown);
    });
}

class AboutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs the application object before the first widget is made.
        App();
        Holvane::Strings::Install();
    }
};

TEST_F(AboutTest, TheWindowMenuOffersAboutAndItOpensTheAboutDialog) {
    auto dialog = std::make_unique<CZelvioDlg>();
    dialog->show(); // takes the program's icon
    // The caller owns the menu that CreateWindowMenu returns.
    std::unique_ptr<QMenu> menu(dialog->CreateWindowMenu());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("&About Quolvex..."));

    bool seen = false;
    OnNextModal([&seen](QWidget* shown) {
        auto* about = dynamic_cast<CAboutDlg*>(shown);
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(about->windowTitle(), QStringLiteral("About Quolvex"));
        auto* version = about->findChild<QLabel*>(UILib::ControlName(CAboutDlg::VersionId));
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(version->text(), QStringLiteral("Quolvex Version 3.0"));
        auto* icon = about->findChild<QLabel*>(UILib::ControlName(CAboutDlg::IconId));
        ASSERT_NE(icon, nullptr);
        EXPECT_FALSE(icon->pixmap().isNull()); // the program's icon is built in
        auto* ok = about->findChild<UILib::CFlatButton*>(UILib::ControlName(1));
        ASSERT_NE(ok, nullptr);
        // Set after the assertions, so it stays false if one of them ends the check early.
        seen = true;
        ok->click(); // ends the modal loop
    });
    // Returns after the About dialog has closed, which the click on OK in the check above brings
    // about.
    menu->actions().front()->trigger();
    EXPECT_TRUE(seen);
}

TEST_F(AboutTest, ARightClickOnTheWindowShowsItsMenu) {
    auto dialog = std::make_unique<CZelvioDlg>();
    dialog->show();
    QString offered;
    OnNextModal([&offered](QWidget* shown) {
        auto* menu = qobject_cast<QMenu*>(shown);
        ASSERT_NE(menu, nullptr);
        offered = menu->actions().value(0)->text();
        menu->close();
    });
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(10, 10), dialog->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(dialog.get(), &click);
    // The text stays empty if no menu came up, so this comparison also proves that one was shown.
    EXPECT_EQ(offered, QStringLiteral("&About Quolvex..."));
}

// While the other PC views this screen the window steps aside, and comes back after.
TEST_F(AboutTest, TheViewersSystemCommandsMinimiseAndRestoreTheWindow) {
    auto dialog = std::make_unique<CZelvioDlg>();
    dialog->show();
    const HWND window = UILib::CWindowHandles::HandleOf(dialog.get());
    Platform::CWindowMessage minimise(WM_SYSCOMMAND, SC_MINIMIZE);
    // Send has done its work when it returns, so the window's state is checked without running the
    // event loop.
    UILib::CWindowHandles::Send(window, minimise);
    EXPECT_TRUE(dialog->isMinimized());
    Platform::CWindowMessage restore(WM_SYSCOMMAND, SC_RESTORE);
    UILib::CWindowHandles::Send(window, restore);
    EXPECT_FALSE(dialog->isMinimized());
    EXPECT_TRUE(dialog->isVisible());

    bool seen = false;
    OnNextModal([&seen](QWidget* shown) {
        seen = dynamic_cast<CAboutDlg*>(shown) != nullptr;
        shown->close();
    });
    // The About entry travels as the same kind of message as minimise and restore, with the
    // dialog's own command number.
    Platform::CWindowMessage about(WM_SYSCOMMAND, CZelvioDlg::AboutCommand);
    UILib::CWindowHandles::Send(window, about);
    EXPECT_TRUE(seen);
}

} // namespace
