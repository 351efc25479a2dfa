#pragma once
// Holvane's main window.
#include "uilib/MessageTarget.h"
#include "uilib/StyledDialog.h"
#include "uilib/Wizard.h"

class QMenu;

// The program's only top-level window: it holds the wizard with its pages, passes
// the channel's and the update check's notices on to the current page, starts the
// weekly update check, and asks the current page before closing. Enter and Escape
// never end it. The window menu (a right click on the window) offers "About".
class CZelvioDlg : public UILib::CStyledDialog, public UILib::IMessageTarget {
public:
    static constexpr UINT WizardId = 1001;
    // The system command of the window menu's "About" item.
    static constexpr WPARAM AboutCommand = 0x10;

    CZelvioDlg();
    ~CZelvioDlg() override;

    UILib::CWizard* GetWizard() const { return wizard_; }
    // WM_USER+202, +301 and +302 are posted on to the current page; WM_SYSCOMMAND
    // minimises, restores or shows "About".
    LRESULT OnWindowMessage(Platform::CWindowMessage& message) override;

    // The window menu: "&About Quolvex..." when that text is not empty; null otherwise.
    // The caller owns the menu.
    QMenu* CreateWindowMenu();
    // Shows "About Quolvex" modally.
    void ShowAbout();

    void accept() override {}
    void reject() override {}

protected:
    // Adds the pages, shows the first, and starts the update check.
    BOOL OnInitDialog() override;
    // Closing: the current page may refuse; otherwise the wizard finishes and the peer
    // is told.
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnSystemCommand(WPARAM command);
    UILib::CWizard* wizard_;
};
