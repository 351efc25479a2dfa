#pragma once
#include "holvane/ZelvioPage.h"

// The first migration page: the user says whether this computer is the old one (the
// source of the data) or the new one (its destination); the choice becomes the
// migration engine's direction and the wizard moves on to the scan.
class COldNewPage : public CZelvioPage {
public:
    static constexpr UINT OldComputerId = 1072;
    static constexpr UINT NewComputerId = 1073;

    explicit COldNewPage(UILib::CWizard* pWizard);
    Base::String GetPageName() override { return u"Migration Old New"; }
    LRESULT OnWindowMessage(Platform::CWindowMessage& message) override;

    // Direction 1 (this is the old computer) or 2 (the new one), then the next page.
    void OnOldComputer();
    void OnNewComputer();

protected:
    BOOL OnInitDialog() override;

private:
    void AddChoice(UINT id, const QString& caption, const QString& subCaption, int top);
    void Choose(int direction);
};
