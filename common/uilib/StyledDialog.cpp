#include "uilib/StyledDialog.h"

#include "uilib/ApplicationResources.h"
#include "uilib/FlatButton.h"
#include "uilib/ScreenFit.h"
#include "uilib/StyledOccManager.h"

#include <QKeyEvent>

namespace UILib {

CStyledDialog::CStyledDialog(UINT nIDTemplate, QWidget*) : QDialog(nullptr), templateId_(nIDTemplate) {
    CStyledOccManager::PreCreateDialog(this);
    CApplicationResources::Instance().ApplyBackground(this);
}

BOOL CStyledDialog::OnInitDialog() {
    Children.Attach(this);
    return TRUE;
}

void CStyledDialog::showEvent(QShowEvent* event) {
    if (!initialised_) {
        initialised_ = true;
        OnInitDialog();
        CScreenFit::Fit(this);
    }
    QDialog::showEvent(event);
}

void CStyledDialog::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    CFlatButton* first = Children.FlatButton1;
    // The flat buttons are no push buttons, so QDialog knows no default one: Return
    // and Enter press the first (OK), or the flat button that has the focus.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && first != nullptr) {
        auto* focused = dynamic_cast<CFlatButton*>(focusWidget());
        CFlatButton* target = focused != nullptr ? focused : first;
        if (target->isEnabled() && target->isVisible())
            target->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace UILib
