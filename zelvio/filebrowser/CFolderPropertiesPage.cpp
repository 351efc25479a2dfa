/*
 * Adds a count of a folder's contents to the file properties page. The first showing starts the
 * count, window messages sent to the page are passed to the counter that was given the labels, and
 * OK or Cancel stops it. A static helper runs such a page in a sheet and reports the name the user
 * chose.
 */
#include "filebrowser/CFolderPropertiesPage.h"

#include "filebrowser/CFileIcons.h"
#include "filebrowser/CFilePropertiesDlg.h"
#include "filebrowser/CurrentSyncEngine.h"
#include "filebrowser/FileBrowserStrings.h"
#include "platform/FileSystem.h"
#include "platform/Util.h"
#include "uilib/ControlName.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/QtText.h"
#include "uilib/WindowHandles.h"

#include <QGridLayout>
#include <QLabel>

namespace Strings = FileBrowser::Strings;

CFolderPropertiesPage::CFolderPropertiesPage(ZelvioLib::IFileSystem* pFileSystem, Base::String parentDirectory,
                                             Base::SmartPtr<ZelvioLib::CFileInfo> fileInfo)
    : CFilePropertiesPage(pFileSystem, std::move(parentDirectory), std::move(fileInfo),
                          CFileNameValidator::ItemKind::Folder) {
    typeLabel_->setText(QStringLiteral("Folder"));
    if (auto* icon = findChild<QLabel*>(UILib::ControlName(1071)))
        icon->setPixmap(CFileIcons::Folder().pixmap(32, 32));
    auto* grid = static_cast<QGridLayout*>(layout());
    // "Contains:" follows "Attributes:" at once: it takes the file page's last row, the
    // one that holds the spare height, and hands that on to the row after it.
    const int row = grid->rowCount() - 1;
    // With a grid of 8 rows, row is 7: "Contains:" goes there and the stretch moves to row 8.
    grid->setRowStretch(row, 0);
    containsLabel_ = new QLabel(this);
    containsLabel_->setObjectName(UILib::ControlName(IdContains));
    grid->addWidget(new QLabel(QStringLiteral("Contains:"), this), row, 0);
    grid->addWidget(containsLabel_, row, 1);
    grid->setRowStretch(row + 1, 1);
    counter_ = std::make_unique<CSizeCounter>(sizeLabel_, containsLabel_, CSizeCounter::Counting::Contents);
}

CFolderPropertiesPage::~CFolderPropertiesPage() = default;

// A page can be shown more than once, as when tabs are switched; the flag keeps later showings
// from restarting the count.
void CFolderPropertiesPage::showEvent(QShowEvent* event) {
    CFilePropertiesPage::showEvent(event);
    if (!started_) {
        started_ = true;
        StartSizing();
    }
}

// The path is joined from the current name on each start, so a restart uses the name held then.
// The file list is empty because the folder itself is the one item to count.
void CFolderPropertiesPage::StartSizing() {
    auto folders = Base::MakeSmart<Base::List<Base::String>>();
    folders->Add(Platform::CFileSystem::Combine(parentDirectory, get_CurrentName()));
    counter_->Start(CurrentSyncEngine(syncEngine), fileSystem, folders, Base::MakeSmart<Base::List<Base::String>>(),
                    UILib::CWindowHandles::Register(this));
}

void CFolderPropertiesPage::StopSizing() { counter_->Stop(); }

BOOL CFolderPropertiesPage::OnApply() {
    StopSizing();
    // The count is over by now, so it is not reading the folder while the file page applies its
    // changes.
    if (CFilePropertiesPage::OnApply())
        return TRUE;
    StartSizing();
    return FALSE;
}

BOOL CFolderPropertiesPage::OnCancelPage() {
    StopSizing();
    return TRUE;
}

LRESULT CFolderPropertiesPage::OnWindowMessage(Platform::CWindowMessage& message) {
    counter_->Dispatch(message);
    return 0;
}

// fileSystem must not be null, as it is used at once. The result is a bare name, not a path:
// /home/a/docs renamed to papers gives "papers".
Base::String CFolderPropertiesPage::RenameThroughSheet(ZelvioLib::IFileSystem* fileSystem, const Base::String& path,
                                                       const std::function<int(CFilePropertiesDlg&)>& run) {
    const Base::String parent = Platform::CUtil::GetStringBeforeLastWack(path);
    Base::SmartPtr<ZelvioLib::CFileInfo> info = fileSystem->GetFileInfo(path);
    if (info.IsNull() || parent.IsNullOrEmpty() || parent == path)
        return Base::String::Null();
    auto* page = new CFolderPropertiesPage(fileSystem, parent, info);
    int changed = 0;
    // Points at a local variable, so the page must not write the flag after this method returns.
    page->changedFlag = &changed;
    CFilePropertiesDlg dialog;
    dialog.AddPage(page);
    dialog.get_ItemNames()->Add(path);
    if (run(dialog) != UILib::IDOK || !changed)
        return Base::String::Null();
    return page->get_CurrentName();
}
