/*
 * Drives one side of a folder dialog: a tree over a given file system, a label that follows the
 * tree's selection, and a link that makes a folder under the selected one. The constructor only
 * builds and wires the controls; Initialize must supply the file system before a folder is created
 * or the filter changed. Selection changes come back from the tree through a callback to
 * ShowSelection.
 */
#include "app/FolderChooserPane.h"

#include "app/HolvaneStrings.h"
#include "filebrowser/CCreateFolderDialog.h"
#include "filebrowser/CFileSystemTreeCtrl.h"
#include "platform/FileSystem.h"
#include "platform/Util.h"
#include "uilib/ControlName.h"
#include "uilib/HtmlButton.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/QtText.h"
#include "uilib/StyledApp.h"
#include "zelviolib/CDefaultFolderFilter.h"
#include "zelviolib/CExpandedFolderFilter.h"

#include <QCheckBox>
#include <QLabel>

using namespace Holvane::Strings;
using namespace UILib;

namespace {

QString NoneSelected() { return UILib::ToQString(Platform::CUtil::LoadString(IDS_NONE_SELECTED)); }

} // namespace

CFolderChooserPane::CFolderChooserPane(QWidget* dialog, const Ids& ids, const QString& heading, QPoint at,
                                       UILib::CHtmlButtonStyle* linkStyle)
    : dialog_(dialog), heading_(new QLabel(heading, dialog)), tree_(new CFileSystemTreeCtrl(dialog)),
      selection_(new QLabel(NoneSelected(), dialog)) {
    // The offsets stack the controls without overlap: for a pane at y 60 the tree covers 82 to
    // 392, the path label starts at 398 and the link at 424.
    heading_->setGeometry(at.x(), at.y(), TreeWidth, 20);
    tree_->setObjectName(UILib::ControlName(ids.tree));
    tree_->setGeometry(at.x(), at.y() + 22, TreeWidth, 310);
    selection_->setObjectName(UILib::ControlName(ids.selection));
    // Keeps a folder name that contains markup characters from being rendered as rich text.
    selection_->setTextFormat(Qt::PlainText);
    selection_->setGeometry(at.x(), at.y() + 338, TreeWidth, 20);
    auto* create = new UILib::CHtmlButton(dialog);
    create->setObjectName(UILib::ControlName(ids.create));
    create->setText(QStringLiteral("Create Folder"));
    create->setGeometry(at.x(), at.y() + 364, 120, 22);
    if (linkStyle != nullptr)
        create->SetButtonStyle(linkStyle);
    // The dialog is only the connection's context; the lambda, like the tree's callback below,
    // captures the pane itself, so the pane must stay alive at the same address while the controls
    // can fire.
    QObject::connect(create, &QAbstractButton::clicked, dialog, [this] { CreateFolder(); });
    tree_->onSelectedPathChanged = [this](const Base::String& path) { ShowSelection(path); };
}

void CFolderChooserPane::Initialize(ZelvioLib::IFileSystem* fileSystem) {
    fileSystem_ = fileSystem;
    tree_->Initialize(fileSystem);
}

Base::String CFolderChooserPane::GetSelectedPath() const { return tree_->GetSelectedPath(); }

void CFolderChooserPane::ShowSelection(const Base::String& path) {
    // The path may be long: the whole of it shows in the tool tip.
    const bool none = path.IsNullOrEmpty();
    selection_->setText(none ? NoneSelected() : UILib::ToQString(path));
    selection_->setToolTip(none ? QString() : UILib::ToQString(path));
}

void CFolderChooserPane::CreateFolder() {
    const Base::String parent = tree_->GetSelectedPath();
    if (parent.IsNullOrEmpty()) {
        AfxMessageBox(IDS_SELECT_FOLDER_ABOVE, MB_OK);
        return;
    }
    CCreateFolderDialog dialog(dialog_);
    dialog.ParentFolder = parent;
    if (dialog.exec() != QDialog::Accepted)
        return;
    const Base::String path = Platform::CFileSystem::Combine(parent, dialog.get_Name());
    // The error code is read straight after the failed call, before another file system call could
    // replace it.
    if (!fileSystem_->CreateFolder(path)) {
        const Base::String error = Platform::CUtil::GetErrorMessage(fileSystem_->GetLastError());
        AfxMessageBox(Base::String::Format(Platform::CUtil::LoadString(IDS_CREATE_FOLDER_ERROR), error), MB_OK);
        return;
    }
    // Reached only once the folder exists, so a failed creation never leaves an entry in the tree.
    tree_->InsertNewFolder(dialog.get_Name());
}

void CFolderChooserPane::ShowProtected(bool show) {
    Base::SmartPtr<ZelvioLib::CFolderFilter> filter;
    if (show)
        filter = new ZelvioLib::CExpandedFolderFilter(fileSystem_);
    else
        filter = new ZelvioLib::CDefaultFolderFilter(fileSystem_);
    tree_->set_FolderFilter(filter);
    // Resets the label and tool tip directly, since the path shown may be one that the new filter
    // hides.
    ShowSelection(Base::String());
}

bool CFolderChooserPane::ConfirmShowProtected(QCheckBox* box, bool checked) {
    // Unticking needs no question and goes straight to true. On a refusal, setChecked emits
    // toggled but not clicked, so a handler on clicked does not run a second time.
    if (checked && AfxMessageBox(IDS_QUERY_SHOW_PROTECTED, MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
        box->setChecked(false);
        return false;
    }
    return true;
}
