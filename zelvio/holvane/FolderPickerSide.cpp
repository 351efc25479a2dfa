/*
 * Runs one folder tree with its selection text and its link for making folders, all of them
 * children of the dialog. The tree reports each change of selection through a callback that
 * rewrites the text, while the chosen path itself is read from the tree and never stored here.
 * Initialize has to come before folders are created or the filter is switched, because both use
 * the file system it keeps.
 */
#include "holvane/FolderPickerSide.h"

#include "holvane/HolvaneStrings.h"
#include "holvane/LinkStyle.h"
#include "filebrowser/CCreateFolderDialog.h"
#include "filebrowser/CFileSystemTreeCtrl.h"
#include "platform/FileSystem.h"
#include "platform/Util.h"
#include "uilib/ControlName.h"
#include "uilib/HtmlButton.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/QtText.h"
#include "uilib/StyledApp.h"
#include "zelviolib/sync/CDefaultFolderFilter.h"
#include "zelviolib/sync/CExpandedFolderFilter.h"

#include <QCheckBox>
#include <QLabel>

#include <vector>

using namespace Holvane::Strings;
using namespace UILib;

namespace {

// A long path is read in the tool tip: it stays up for half a minute.
constexpr int ToolTipMs = 30000;

QString NoneSelected() { return ToQString(Platform::CUtil::LoadString(IDS_NONE_SELECTED)); }

} // namespace

CFolderPickerSide::CFolderPickerSide(QWidget* dialog, UINT treeId, UINT textId, UINT createId, QRect treeArea)
    : dialog_(dialog) {
    tree_ = new CFileSystemTreeCtrl(dialog);
    tree_->setObjectName(ControlName(treeId));
    tree_->setGeometry(treeArea);
    selection_ = new QLabel(NoneSelected(), dialog);
    selection_->setObjectName(ControlName(textId));
    // Plain text shows a folder name such as "<b>new" as it is written instead of reading it as
    // markup.
    selection_->setTextFormat(Qt::PlainText);
    selection_->setToolTipDuration(ToolTipMs);
    // QRect's bottom() is the last row inside the area. For a tree at top 40 with height 200 it is
    // 239, so the text takes rows 246 to 265 and the link starts at 272, six free rows between
    // each.
    selection_->setGeometry(treeArea.left(), treeArea.bottom() + 7, treeArea.width(), 20);
    auto* create = new CHtmlButton(dialog);
    create->setObjectName(ControlName(createId));
    create->setText(QStringLiteral("Create Folder"));
    create->setGeometry(treeArea.left(), treeArea.bottom() + 33, 120, 22);
    linkStyle_ = MakeLinkStyle();
    if (linkStyle_)
        create->SetButtonStyle(linkStyle_.get());
    // The connection lasts as long as the dialog and the button, not this object, so the side must
    // live for as long as the link can be clicked.
    QObject::connect(create, &QAbstractButton::clicked, dialog, [this] { CreateFolder(); });
    tree_->onSelectedPathChanged = [this](const Base::String& path) { ShowSelection(path); };
}

CFolderPickerSide::~CFolderPickerSide() {
    // The tree outlives this side inside the dialog: it must not call back.
    tree_->onSelectedPathChanged = nullptr;
}

void CFolderPickerSide::Initialize(ZelvioLib::IFileSystem* fileSystem) {
    fileSystem_ = fileSystem;
    tree_->Initialize(fileSystem);
    // The tree opens at the user's home on its PC, where the user's folders are;
    // nothing is chosen for them.
    const Base::String home = fileSystem->ExpandEnvironmentVariables(u"%USERPROFILE%");
    // A '%' left in the result is taken to mean that the variable was not expanded, as when
    // "%USERPROFILE%" comes back unchanged. The tree then stays as it was just filled.
    if (home.IsNullOrEmpty() || home.View().find(u'%') != std::u16string_view::npos)
        return;
    // Selecting the home is only a means to open the branches down to it. Its index is saved
    // before the selection is cleared, since the current index is invalid afterwards and could not
    // be scrolled to.
    tree_->SelectPath(home);
    const QModelIndex opened = tree_->currentIndex();
    tree_->setCurrentIndex(QModelIndex());
    if (opened.isValid())
        tree_->scrollTo(opened); // only as far as needed: the drives stay in view where they can
    else
        tree_->collapseAll(); // a home the tree does not show: the drives as they were
}

Base::String CFolderPickerSide::SelectedPath() const { return tree_->GetSelectedPath(); }

void CFolderPickerSide::ShowSelection(const Base::String& path) {
    const bool none = path.IsNullOrEmpty();
    selection_->setText(none ? NoneSelected() : ToQString(path));
    selection_->setToolTip(none ? QString() : ToQString(path));
}

void CFolderPickerSide::CreateFolder() {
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
    // The error is fetched straight after the failed call, before another call on the file system
    // could replace it.
    if (!fileSystem_->CreateFolder(path)) {
        const Base::String error = Platform::CUtil::GetErrorMessage(fileSystem_->GetLastError());
        AfxMessageBox(Base::String::Format(Platform::CUtil::LoadString(IDS_CREATE_FOLDER_ERROR), error), MB_OK);
        return;
    }
    // The tree hears of the folder only once it exists, so a failed creation leaves the tree
    // unchanged.
    tree_->InsertNewFolder(dialog.get_Name());
}

QCheckBox* CFolderPickerSide::AddShowProtectedBox(QWidget* dialog, UINT id, QPoint at,
                                                  std::initializer_list<CFolderPickerSide*> sides) {
    auto* box = new QCheckBox(QStringLiteral("&Show Protected Folders"), dialog);
    box->setObjectName(ControlName(id));
    box->setGeometry(at.x(), at.y(), 260, 24);
    // The list is copied into a vector because an initializer_list's array does not outlive the
    // call; the sides themselves are only pointed to. The clicked signal comes from the user
    // alone, so the setChecked(false) below does not start this handler again.
    QObject::connect(box, &QCheckBox::clicked, dialog, [box, all = std::vector<CFolderPickerSide*>(sides)](bool checked) {
        // Unchecking skips the question, as the test stops at `checked`.
        if (checked && AfxMessageBox(IDS_QUERY_SHOW_PROTECTED, MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
            box->setChecked(false);
            return;
        }
        for (CFolderPickerSide* side : all)
            side->ShowProtected(checked);
    });
    return box;
}

void CFolderPickerSide::ShowProtected(bool shown) {
    Base::SmartPtr<ZelvioLib::CFolderFilter> filter;
    if (shown)
        filter = new ZelvioLib::CExpandedFolderFilter(fileSystem_);
    else
        filter = new ZelvioLib::CDefaultFolderFilter(fileSystem_);
    tree_->ChangeFilterKeepingOpenFolders(filter);
    // Resets the text and its tool tip directly, whether or not the tree reports the lost
    // selection.
    ShowSelection(Base::String());
}
