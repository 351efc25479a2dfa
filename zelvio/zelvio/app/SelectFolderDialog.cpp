/*
 * Shows one folder tree and hands back the folder picked in it. The file system set by the caller
 * reaches the pane when the dialog initializes; OK reads the pane's path, checks it, then stores
 * it and closes. A refused path leaves the dialog open and the earlier result unchanged.
 */
#include "app/SelectFolderDialog.h"

#include "app/DialogButtons.h"
#include "app/HolvaneStrings.h"
#include "app/LinkStyle.h"
#include "app/SyncFolderPairCheck.h"
#include "uilib/ControlName.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/StyledApp.h"
#include "uilib/SvgStaticImage.h"

#include <QCheckBox>
#include <QLabel>

using namespace Holvane::Strings;
using namespace UILib;

// The pane gets a raw pointer to the link style, so the style must be built before the pane and
// outlive it; the member order in the class ensures both.
CSelectFolderDialog::CSelectFolderDialog(QWidget*)
    : CStyledDialog(TemplateId), linkStyle_(MakeLinkStyle()),
      pane_(this, {TreeId, SelectionId, CreateId}, QString(), QPoint(20, 50), linkStyle_.get()) {
    setWindowTitle(QStringLiteral("Select Folder"));
    setFixedSize(340, 500);
    auto* picture = new UILib::CSvgStaticImage(CFolderChooserPane::FolderPicture, this);
    picture->setObjectName(UILib::ControlName(PictureId));
    picture->setGeometry(16, 4, 48, 48);
    (new QLabel(QStringLiteral("Select a folder:"), this))->setGeometry(76, 18, 240, 22);
    showProtected_ = new QCheckBox(QStringLiteral("&Show Protected Folders"), this);
    showProtected_->setObjectName(UILib::ControlName(ShowProtectedId));
    showProtected_->setGeometry(20, 440, 300, 24);
    connect(showProtected_, &QCheckBox::clicked, this, [this](bool checked) { OnShowProtected(checked); });
    AddOkCancelButtons(this, QPoint(140, 466));
}

BOOL CSelectFolderDialog::OnInitDialog() {
    CStyledDialog::OnInitDialog();
    // This cannot be done in the constructor, because the caller sets FileSystem after it has run.
    pane_.Initialize(FileSystem);
    return TRUE;
}

void CSelectFolderDialog::OnShowProtected(bool checked) {
    if (CFolderChooserPane::ConfirmShowProtected(showProtected_, checked))
        pane_.ShowProtected(checked);
}

void CSelectFolderDialog::accept() {
    // Indexed by the result of SideFailure: 0 for no path, 1 for the system drive, 2 for a folder
    // the validator refuses. A null file system gives an empty path, and so 0 before the pointer
    // is used.
    static constexpr UINT failures[] = {IDS_SELECT_FOLDER_ABOVE_DOT, IDS_SYSTEM_DISK_SELECTED, IDS_FOLDER_NOT_SAFE};
    // Without a file system nothing can be chosen.
    const Base::String path = FileSystem != nullptr ? pane_.GetSelectedPath() : Base::String();
    if (const int failure = CSyncFolderPairCheck::SideFailure(FileSystem, path); failure >= 0) {
        AfxMessageBox(failures[failure], MB_OK);
        return;
    }
    Folder = path;
    CStyledDialog::accept();
}
