#include "uilib/StyledDialog.h"

#include "uilib/ApplicationResources.h"
#include "uilib/StyledOccManager.h"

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
    }
    QDialog::showEvent(event);
}

} // namespace UILib
