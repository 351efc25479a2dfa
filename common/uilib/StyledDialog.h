#pragma once
#include "base/WinTypes.h"
#include "uilib/StyledChildren.h"

#include <QDialog>

namespace UILib {

// The base of the program's dialogs: the application font and background, and the
// standard styled children (Children's ids, set by the derived dialog while it
// builds its controls) styled when the dialog is first shown; a dialog larger than
// its screen then scrolls (CScreenFit). Built without a
// parent window, so a modal styled dialog belongs to the application.
class CStyledDialog : public QDialog {
public:
    CStyledDialog(UINT nIDTemplate, QWidget* pParent = nullptr);

    UINT GetTemplateId() const { return templateId_; }

    CStyledChildren Children;

protected:
    // Binds and styles the standard children; derived dialogs that bind more call it. TRUE.
    virtual BOOL OnInitDialog();
    void showEvent(QShowEvent* event) override;
    // Return and Enter press the focused flat button, else the first flat button (OK).
    void keyPressEvent(QKeyEvent* event) override;

private:
    UINT templateId_;
    bool initialised_ = false;
};

} // namespace UILib
