/*
 * Prepares a tab page when it is constructed and answers TRUE to its host's questions, so only an
 * override can object.
 */
#include "uilib/Page.h"

#include "uilib/ApplicationResources.h"
#include "uilib/StyledOccManager.h"

namespace UILib {

CPage::CPage(QWidget* parent) : QWidget(parent) {
    CStyledOccManager::PreCreateDialog(this);
    CApplicationResources::Instance().ApplyBackground(this);
}

BOOL CPage::OnApply() { return TRUE; }
BOOL CPage::OnCancelPage() { return TRUE; }
BOOL CPage::OnKillActive() { return TRUE; }

} // namespace UILib
