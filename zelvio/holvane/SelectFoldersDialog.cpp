/*
 * Lets the user pick one folder on each of two file systems and returns the pair once it has been
 * validated. The constructor places two CFolderPickerSide objects side by side, and OnInitDialog
 * connects them to the file systems that the caller assigned in between. On OK, accept() passes
 * both selected paths to the virtual ValidateFolders, which a derived dialog can replace with its
 * own rules. The results are written after that check has succeeded.
 */
#include "holvane/SelectFoldersDialog.h"

#include "holvane/DialogButtons.h"
#include "holvane/FolderArt.h"
#include "holvane/FolderPickerSide.h"
#include "holvane/SyncFolderPairCheck.h"
#include "uilib/ControlName.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/ScreenFit.h"
#include "uilib/StyledApp.h"
#include "uilib/SvgStaticImage.h"

#include <QLabel>

using namespace UILib;

namespace {
constexpr int TreeWidth = 300;
// With TreeWidth these give the left tree x 20 to 320 and the right tree x 340 to 640, which
// leaves margins of 20 in the 660 wide dialog. Both start at y 92 and end at 402.
constexpr int TreeTop = 92, TreeHeight = 310, MinimumTreeHeight = 150, MinimumTreeWidth = 200;
} // namespace

CSelectFoldersDialog::CSelectFoldersDialog(QWidget*) : CStyledDialog(TemplateId) {
    setWindowTitle(QStringLiteral("Select Folders"));
    setFixedSize(660, 520);
    auto* picture = new CSvgStaticImage(FolderArt::Picture, this);
    picture->setObjectName(ControlName(PictureId));
    picture->setGeometry(16, 12, 48, 48);
    auto* text = new QLabel(QStringLiteral("Select one folder on each computer.  Their contents will be synchronized."), this);
    text->setObjectName(ControlName(IntroTextId));
    text->setGeometry(76, 24, 560, 22);
    auto* localLabel = new QLabel(QStringLiteral("This Computer:"), this);
    localLabel->setObjectName(ControlName(LocalLabelId));
    localLabel->setGeometry(20, 70, TreeWidth, 20);
    local_ = std::make_unique<CFolderPickerSide>(this, LocalTreeId, LocalTextId, LocalCreateId,
                                                 QRect(20, TreeTop, TreeWidth, TreeHeight));
    auto* remoteLabel = new QLabel(QStringLiteral("Connected Computer:"), this);
    remoteLabel->setObjectName(ControlName(RemoteLabelId));
    remoteLabel->setGeometry(340, 70, TreeWidth, 20);
    remote_ = std::make_unique<CFolderPickerSide>(this, RemoteTreeId, RemoteTextId, RemoteCreateId,
                                                  QRect(340, TreeTop, TreeWidth, TreeHeight));
    // One box serves both sides, so protected folders are switched for the two trees together.
    CFolderPickerSide::AddShowProtectedBox(this, ShowProtectedId, QPoint(20, 480), {local_.get(), remote_.get()});
    AddOkCancelButtons(this, QPoint(460, 478));
}

CSelectFoldersDialog::~CSelectFoldersDialog() = default;

BOOL CSelectFoldersDialog::OnInitDialog() {
    CStyledDialog::OnInitDialog();
    local_->Initialize(LocalFileSystem);
    remote_->Initialize(RemoteFileSystem);
    // On a small screen (or at a large display scale) the trees get shorter and
    // narrower first, so that OK and Cancel stay in sight.
    CScreenFit::GiveWay(this, Qt::Vertical, {{TreeTop, TreeTop + TreeHeight}}, MinimumTreeHeight);
    // Two bands, one for each tree, which must match the rectangles given in the constructor. The
    // vertical call needs one band because both trees share the same rows.
    CScreenFit::GiveWay(this, Qt::Horizontal, {{20, 20 + TreeWidth}, {340, 340 + TreeWidth}}, MinimumTreeWidth);
    return TRUE;
}

// The paths stay in locals until they are accepted, so a refused OK leaves LocalFolder and
// RemoteFolder as they were.
void CSelectFoldersDialog::accept() {
    const Base::String local = local_->SelectedPath();
    const Base::String remote = remote_->SelectedPath();
    if (!ValidateFolders(local, remote))
        return;
    LocalFolder = local;
    RemoteFolder = remote;
    CStyledDialog::accept();
}

// Runs the pair check first and the write check second, and shows at most one message. The first
// check yields the id of a text, with 0 for success; the second yields the text itself, empty for
// success.
BOOL CSelectFoldersDialog::ValidateFolders(const Base::String& local, const Base::String& remote) {
    if (const UINT failure = CSyncFolderPairCheck::FirstFailure(LocalFileSystem, local, RemoteFileSystem, remote);
        failure != 0) {
        AfxMessageBox(failure, MB_OK);
        return FALSE;
    }
    // A folder the user cannot write would fail every file of the run.
    if (const Base::String refusal = CSyncFolderPairCheck::WriteRefusal(LocalFileSystem, local, RemoteFileSystem, remote);
        !refusal.IsNullOrEmpty()) {
        AfxMessageBox(refusal.c_str(), MB_OK | MB_ICONERROR);
        return FALSE;
    }
    return TRUE;
}
