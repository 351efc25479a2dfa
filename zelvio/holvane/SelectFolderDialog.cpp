#include "holvane/SelectFolderDialog.h"

#include "holvane/DialogButtons.h"
#include "holvane/FolderArt.h"
#include "holvane/FolderPickerSide.h"
#include "holvane/HolvaneStrings.h"
#include "holvane/SyncFolderPairCheck.h"
#include "uilib/ControlName.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/StyledApp.h"
#include "uilib/SvgStaticImage.h"

#include <QLabel>

using namespace UILib;

CSelectFolderDialog::CSelectFolderDialog(QWidget*) : CStyledDialog(TemplateId) {
    setWindowTitle(QStringLiteral("Select Folder"));
    setFixedSize(360, 520);
    auto* picture = new CSvgStaticImage(FolderArt::Picture, this);
    picture->setObjectName(ControlName(PictureId));
    picture->setGeometry(16, 12, 48, 48);
    (new QLabel(QStringLiteral("Select a folder:"), this))->setGeometry(76, 24, 260, 22);
    side_ = std::make_unique<CFolderPickerSide>(this, TreeId, TextId, CreateId, QRect(20, 70, 320, 310));
    CFolderPickerSide::AddShowProtectedBox(this, ShowProtectedId, QPoint(20, 448), {side_.get()});
    AddOkCancelButtons(this, QPoint(160, 478));
}

CSelectFolderDialog::~CSelectFolderDialog() = default;

BOOL CSelectFolderDialog::OnInitDialog() {
    CStyledDialog::OnInitDialog();
    side_->Initialize(FileSystem);
    return TRUE;
}

void CSelectFolderDialog::accept() {
    using namespace Holvane::Strings;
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
