/*
 * Lets the user pick one folder and keeps the dialog open until the choice passes the folder
 * check. The constructor lays out the controls around a single CFolderPickerSide, and OnInitDialog
 * connects that side to FileSystem, which the caller must have set by then. On OK, accept() reads
 * the selected path, checks it and copies it to Folder.
 */
#include "holvane/SelectFolderDialog.h"

#include "holvane/DialogButtons.h"
#include "holvane/FolderArt.h"
#include "holvane/FolderPickerSide.h"
#include "holvane/HolvaneStrings.h"
#include "holvane/SyncFolderPairCheck.h"
#include "uilib/ControlName.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/ScreenFit.h"
#include "uilib/StyledApp.h"
#include "uilib/SvgStaticImage.h"

#include <QLabel>

using namespace UILib;

namespace {
// Shared by the constructor and the screen fitting, so that the band allowed to shrink (70 to 380)
// is exactly the one the tree occupies.
constexpr int TreeTop = 70, TreeHeight = 310, MinimumTreeHeight = 150;
} // namespace

CSelectFolderDialog::CSelectFolderDialog(QWidget*) : CStyledDialog(TemplateId) {
    setWindowTitle(QStringLiteral("Select Folder"));
    setFixedSize(360, 520);
    auto* picture = new CSvgStaticImage(FolderArt::Picture, this);
    picture->setObjectName(ControlName(PictureId));
    picture->setGeometry(16, 12, 48, 48);
    (new QLabel(QStringLiteral("Select a folder:"), this))->setGeometry(76, 24, 260, 22);
    side_ = std::make_unique<CFolderPickerSide>(this, TreeId, TextId, CreateId, QRect(20, TreeTop, 320, TreeHeight));
    CFolderPickerSide::AddShowProtectedBox(this, ShowProtectedId, QPoint(20, 448), {side_.get()});
    AddOkCancelButtons(this, QPoint(160, 478));
}

CSelectFolderDialog::~CSelectFolderDialog() = default;

BOOL CSelectFolderDialog::OnInitDialog() {
    CStyledDialog::OnInitDialog();
    // Done here and not in the constructor, because the caller assigns FileSystem after
    // constructing the dialog.
    side_->Initialize(FileSystem);
    // On a small screen (or at a large display scale) the tree gets shorter first, so
    // that OK and Cancel stay in sight.
    CScreenFit::GiveWay(this, Qt::Vertical, {{TreeTop, TreeTop + TreeHeight}}, MinimumTreeHeight);
    return TRUE;
}

void CSelectFolderDialog::accept() {
    using namespace Holvane::Strings;
    // Indexed by the failure value, so the order must match the failure constants of
    // CSyncFolderPairCheck. None is ruled out before the lookup.
    static constexpr UINT refusals[] = {IDS_SELECT_A_FOLDER, IDS_FOLDER_SYSTEM_DISK, IDS_FOLDER_UNSAFE};
    const Base::String path = side_->SelectedPath();
    if (const auto failure = CSyncFolderPairCheck::FolderFailure(FileSystem, path);
        failure != CSyncFolderPairCheck::None) {
        AfxMessageBox(refusals[failure], MB_OK);
        return;
    }
    Folder = path;
    CStyledDialog::accept();
}
