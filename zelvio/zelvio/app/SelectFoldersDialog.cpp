/*
 * Picks a pair of folders, one on each computer, through two panes that work alike. Initialization
 * gives each pane its own file system, and OK passes both selected paths through one check. The
 * two results are stored together after that check, so a refused pair leaves the earlier results
 * as they were.
 */
#include "app/SelectFoldersDialog.h"

#include "app/DialogButtons.h"
#include "app/HolvaneStrings.h"
#include "app/LinkStyle.h"
#include "app/SyncFolderPairCheck.h"
#include "uilib/ControlName.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/StyledApp.h"
#include "uilib/SvgStaticImage.h"

#include <QLabel>

using namespace Holvane::Strings;
using namespace UILib;

// Both panes get linkStyle_ as a raw pointer, so the class has to declare it ahead of them:
// members are built in declaration order, not in the order written here.
CSelectFoldersDialog::CSelectFoldersDialog(QWidget*)
    : CStyledDialog(TemplateId), linkStyle_(MakeLinkStyle()),
      local_(this, {LocalTreeId, LocalTextId, LocalCreateId}, QStringLiteral("This Computer:"), QPoint(20, 70),
             linkStyle_.get()),
      remote_(this, {RemoteTreeId, RemoteTextId, RemoteCreateId}, QStringLiteral("Connected Computer:"),
              QPoint(340, 70), linkStyle_.get()) {
    setWindowTitle(QStringLiteral("Select Folders"));
    setFixedSize(660, 520);
    auto* picture = new UILib::CSvgStaticImage(CFolderChooserPane::FolderPicture, this);
    picture->setObjectName(UILib::ControlName(PictureId));
    picture->setGeometry(16, 12, 48, 48);
    auto* text = new QLabel(QStringLiteral("Select one folder on each computer.  Their contents will be synchronized."), this);
    text->setObjectName(UILib::ControlName(IntroTextId));
    text->setGeometry(76, 24, 560, 22);
    local_.Heading()->setObjectName(UILib::ControlName(LocalLabelId));
    remote_.Heading()->setObjectName(UILib::ControlName(RemoteLabelId));
    showProtected_ = new QCheckBox(QStringLiteral("&Show Protected Folders"), this);
    showProtected_->setObjectName(UILib::ControlName(ShowProtectedId));
    showProtected_->setGeometry(20, 480, 260, 24);
    // Qt sends clicked for the user's clicks but not for setChecked, so changing the box from code
    // does not come back here.
    connect(showProtected_, &QCheckBox::clicked, this, [this](bool checked) { OnShowProtected(checked); });
    AddOkCancelButtons(this, QPoint(460, 478));
}

BOOL CSelectFoldersDialog::OnInitDialog() {
    CStyledDialog::OnInitDialog();
    local_.Initialize(LocalFileSystem);
    remote_.Initialize(RemoteFileSystem);
    return TRUE;
}

void CSelectFoldersDialog::OnShowProtected(bool checked) {
    // One confirmation covers both panes; without it neither tree changes, so the two stay alike.
    if (!CFolderChooserPane::ConfirmShowProtected(showProtected_, checked))
        return;
    local_.ShowProtected(checked);
    remote_.ShowProtected(checked);
}

void CSelectFoldersDialog::accept() {
    const Base::String local = local_.GetSelectedPath();
    const Base::String remote = remote_.GetSelectedPath();
    if (!ValidateFolders(local, remote))
        return;
    LocalFolder = local;
    RemoteFolder = remote;
    CStyledDialog::accept();
}

BOOL CSelectFoldersDialog::ValidateFolders(const Base::String& local, const Base::String& remote) {
    // 0 stands for a valid pair; any other value is the string id of the message to show. With
    // problems on both sides the user sees the local one first.
    const UINT failure = CSyncFolderPairCheck::FirstFailure(local_.FileSystem(), local, remote_.FileSystem(), remote);
    if (failure != 0)
        AfxMessageBox(failure, MB_OK);
    return failure == 0;
}
