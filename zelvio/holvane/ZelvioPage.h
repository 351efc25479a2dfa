#pragma once
// The base of Holvane's wizard pages.
#include "base/String.h"
#include "uilib/FlatButton.h"
#include "uilib/StyledPage.h"

#include <QRect>

class QLabel;

// What every page shares: "Next" (control NextId) moves to the following page, closing
// the program asks first, the peer's cancel ends the wizard, and a page that names it
// reacts to the loss of the connection with OnConnectionLost. The page made current
// becomes the page window the channel's notices go to. Pages build their controls
// with the Add helpers, on a fixed grid of the wizard's size.
class CZelvioPage : public UILib::CStyledPage {
public:
    static constexpr UINT TitleId = 1013;
    static constexpr UINT NextId = 1002;
    static constexpr UINT HelpId = 57670;
    // The wizard's size, which every page fills.
    static constexpr int Width = 600;
    static constexpr int Height = 420;

    CZelvioPage(UINT nIDTemplate, UILib::CWizard* pWizard);

    // Asks "Are you sure you want to close Quolvex?"; TRUE on Yes.
    BOOL QueryClose() override;
    BOOL OnSetActive() override;
    LRESULT OnWindowMessage(Platform::CWindowMessage& message) override;

protected:
    // The shared reaction to the loss of the connection: disconnect, tell the user,
    // finish the wizard.
    void OnConnectionLost();
    // Moves to the following page.
    virtual void OnNext();

    QLabel* AddTitle(const QString& text);
    QLabel* AddText(const QString& text, const QRect& geometry);
    QWidget* AddPicture(UINT id, const char16_t* svg, const QRect& geometry);
    UILib::CFlatButton* AddNextButton(const QString& text = QStringLiteral("Next"));
    QWidget* AddHelpButton();
};
