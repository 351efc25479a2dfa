#include "app/SelectFoldersDialog.h"

#include "app/DialogButtons.h"
#include "app/HolvaneStrings.h"
#include "app/SyncFolderPairCheck.h"
#include "filebrowser/CCreateFolderDialog.h"
#include "filebrowser/CFileSystemTreeCtrl.h"
#include "platform/FileSystem.h"
#include "platform/Util.h"
#include "uilib/ApplicationResources.h"
#include "uilib/ControlName.h"
#include "uilib/FlatButton.h"
#include "uilib/HtmlButton.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/QtText.h"
#include "uilib/StyledApp.h"
#include "uilib/SvgStaticImage.h"
#include "zelviolib/CDefaultFolderFilter.h"
#include "zelviolib/CExpandedFolderFilter.h"

#include <QLabel>

using namespace Holvane::Strings;
using namespace UILib;

namespace {

// A yellow folder, 48 by 48.
const char16_t* const FolderPicture =
    u"<svg xmlns='http://www.w3.org/2000/svg' width='48' height='48' viewBox='0 0 48 48'>"
    u"<path fill='#efce4a' d='M4 10h15l4 5h21v25H4z'/>"
    u"<path fill='#ebba16' d='M4 18h40v22H4z'/></svg>";

constexpr int TreeWidth = 300;

QString NoneSelected() { return UILib::ToQString(Platform::CUtil::LoadString(IDS_NONE_SELECTED)); }

} // namespace

CSelectFoldersDialog::CSelectFoldersDialog(QWidget*) : CStyledDialog(TemplateId) {
    setWindowTitle(QStringLiteral("Select Folders"));
    setFixedSize(660, 520);
    auto* picture = new UILib::CSvgStaticImage(FolderPicture, this);
    picture->setObjectName(UILib::ControlName(PictureId));
    picture->setGeometry(16, 12, 48, 48);
    auto* text = new QLabel(QStringLiteral("Select one folder on each computer.  Their contents will be synchronized."), this);
    text->setGeometry(76, 24, 560, 22);
    CApplicationResources& resources = CApplicationResources::Instance();
    if (resources.FontStyles[CApplicationResources::LinkFont])
        linkStyle_ = std::make_unique<CHtmlButtonStyle>(resources.FontStyles[CApplicationResources::LinkFont].get(),
                                                        resources.FontStyles[CApplicationResources::LinkPressedFont].get());
    AddSide(local_, LocalTreeId, LocalTextId, LocalCreateId, QStringLiteral("This Computer:"), 20);
    AddSide(remote_, RemoteTreeId, RemoteTextId, RemoteCreateId, QStringLiteral("Connected Computer:"), 340);
    showProtected_ = new QCheckBox(QStringLiteral("&Show Protected Folders"), this);
    showProtected_->setObjectName(UILib::ControlName(ShowProtectedId));
    showProtected_->setGeometry(20, 480, 260, 24);
    connect(showProtected_, &QCheckBox::clicked, this, [this](bool checked) { OnShowProtected(checked); });
    AddOkCancelButtons(this, QPoint(460, 478));
}

void CSelectFoldersDialog::AddSide(Side& side, UINT treeId, UINT textId, UINT createId, const QString& label, int x) {
    (new QLabel(label, this))->setGeometry(x, 70, TreeWidth, 20);
    side.tree = new CFileSystemTreeCtrl(this);
    side.tree->setObjectName(UILib::ControlName(treeId));
    side.tree->setGeometry(x, 92, TreeWidth, 310);
    side.selection = new QLabel(NoneSelected(), this);
    side.selection->setObjectName(UILib::ControlName(textId));
    side.selection->setTextFormat(Qt::PlainText);
    side.selection->setGeometry(x, 408, TreeWidth, 20);
    auto* create = new UILib::CHtmlButton(this);
    create->setObjectName(UILib::ControlName(createId));
    create->setText(QStringLiteral("Create Folder"));
    create->setGeometry(x, 434, 120, 22);
    if (linkStyle_)
        create->SetButtonStyle(linkStyle_.get());
    connect(create, &QAbstractButton::clicked, this, [this, &side] { CreateFolder(side); });
    side.tree->onSelectedPathChanged = [this, &side](const Base::String& path) { ShowSelection(side, path); };
}

BOOL CSelectFoldersDialog::OnInitDialog() {
    CStyledDialog::OnInitDialog();
    local_.fileSystem = LocalFileSystem;
    remote_.fileSystem = RemoteFileSystem;
    local_.tree->Initialize(LocalFileSystem);
    remote_.tree->Initialize(RemoteFileSystem);
    return TRUE;
}

void CSelectFoldersDialog::ShowSelection(Side& side, const Base::String& path) {
    // The path may be long: the whole of it shows in the tool tip.
    const bool none = path.IsNullOrEmpty();
    side.selection->setText(none ? NoneSelected() : UILib::ToQString(path));
    side.selection->setToolTip(none ? QString() : UILib::ToQString(path));
}

void CSelectFoldersDialog::CreateFolder(Side& side) {
    const Base::String parent = side.tree->GetSelectedPath();
    if (parent.IsNullOrEmpty()) {
        AfxMessageBox(IDS_SELECT_FOLDER_ABOVE, MB_OK);
        return;
    }
    CCreateFolderDialog dialog(this);
    dialog.ParentFolder = parent;
    if (dialog.exec() != QDialog::Accepted)
        return;
    const Base::String path = Platform::CFileSystem::Combine(parent, dialog.get_Name());
    if (!side.fileSystem->CreateFolder(path)) {
        const Base::String error = Platform::CUtil::GetErrorMessage(side.fileSystem->GetLastError());
        AfxMessageBox(Base::String::Format(Platform::CUtil::LoadString(IDS_CREATE_FOLDER_ERROR), error), MB_OK);
        return;
    }
    side.tree->InsertNewFolder(dialog.get_Name());
}

void CSelectFoldersDialog::OnShowProtected(bool checked) {
    if (checked && AfxMessageBox(IDS_QUERY_SHOW_PROTECTED, MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
        showProtected_->setChecked(false);
        return;
    }
    for (Side* side : {&local_, &remote_}) {
        Base::SmartPtr<ZelvioLib::CFolderFilter> filter;
        if (checked)
            filter = new ZelvioLib::CExpandedFolderFilter(side->fileSystem);
        else
            filter = new ZelvioLib::CDefaultFolderFilter(side->fileSystem);
        side->tree->set_FolderFilter(filter);
        ShowSelection(*side, Base::String());
    }
}

void CSelectFoldersDialog::accept() {
    const Base::String local = local_.tree->GetSelectedPath();
    const Base::String remote = remote_.tree->GetSelectedPath();
    if (!ValidateFolders(local, remote))
        return;
    LocalFolder = local;
    RemoteFolder = remote;
    CStyledDialog::accept();
}

BOOL CSelectFoldersDialog::ValidateFolders(const Base::String& local, const Base::String& remote) {
    const UINT failure = CSyncFolderPairCheck::FirstFailure(local_.fileSystem, local, remote_.fileSystem, remote);
    if (failure != 0)
        AfxMessageBox(failure, MB_OK);
    return failure == 0;
}
