#include "filebrowser/CFolderPropertiesPage.h"

#include "filebrowser/CFileIcons.h"
#include "filebrowser/CurrentSyncEngine.h"
#include "filebrowser/FileBrowserStrings.h"
#include "platform/FileSystem.h"
#include "platform/ProgressInfo.h"
#include "uilib/ControlName.h"
#include "uilib/QtText.h"
#include "uilib/WindowHandles.h"
#include "zelviolib/CFileOperationTask.h"
#include "zelviolib/CGetSizeOperation.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>

namespace Strings = FileBrowser::Strings;

void CFolderPropertiesPage::CSizingProgress::SetText(const char16_t* text) {
    if (page_->task_.IsNull() || page_->task_->IsCanceled() || text == nullptr || *text == 0)
        return;
    Base::SmartPtr<Base::List<Base::String>> parts = Base::String(text).Split(u"|");
    if (parts.IsNull() || parts->get_Count() != 4)
        return;
    page_->sizeLabel_->setText(
        UILib::ToQString(Base::String::Format(u"%s (%s bytes)", parts->get_Item(2), parts->get_Item(3))));
    page_->containsLabel_->setText(
        UILib::ToQString(Base::String::Format(u"%s Files, %s Folders", parts->get_Item(0), parts->get_Item(1))));
}

CFolderPropertiesPage::CFolderPropertiesPage(ZelvioLib::IFileSystem* pFileSystem, Base::String parentDirectory,
                                             Base::SmartPtr<ZelvioLib::CFileInfo> fileInfo)
    : CFilePropertiesPage(pFileSystem, std::move(parentDirectory), std::move(fileInfo), Strings::IDS_FOLDER_NAME_BLANK,
                          Strings::IDS_FOLDER_NAME_CHARACTERS) {
    typeLabel_->setText(QStringLiteral("Folder"));
    if (auto* icon = findChild<QLabel*>(UILib::ControlName(1071)))
        icon->setPixmap(CFileIcons::Folder().pixmap(32, 32));
    auto* grid = static_cast<QGridLayout*>(layout());
    const int row = grid->rowCount();
    containsLabel_ = new QLabel(this);
    containsLabel_->setObjectName(UILib::ControlName(IdContains));
    grid->addWidget(new QLabel(QStringLiteral("Contains:"), this), row, 0);
    grid->addWidget(containsLabel_, row, 1);
    grid->setRowStretch(row + 1, 1);
    progressHandler_.AddWindow(UILib::CWindowHandles::Register(this));
}

CFolderPropertiesPage::~CFolderPropertiesPage() {
    // The count reports to this page's progress handler: it must end first.
    if (!task_.IsNull())
        task_->CancelAndWait();
}

void CFolderPropertiesPage::showEvent(QShowEvent* event) {
    CFilePropertiesPage::showEvent(event);
    if (!started_) {
        started_ = true;
        StartSizing();
    }
}

void CFolderPropertiesPage::StartSizing() {
    Base::SmartPtr<ZelvioLib::CSyncEngine> engine = CurrentSyncEngine(syncEngine);
    if (engine.IsNull())
        return;
    StopSizing();
    engine->CreateFileOperationTask();
    task_ = engine->get_FileOperationTask();
    auto folders = Base::MakeSmart<Base::List<Base::String>>();
    folders->Add(Platform::CFileSystem::Combine(parentDirectory, get_CurrentName()));
    task_->get_Operations()->Add(
        Base::MakeSmart<ZelvioLib::CGetSizeOperation>(fileSystem, folders, Base::MakeSmart<Base::List<Base::String>>()));
    task_->Start(&progressHandler_);
}

void CFolderPropertiesPage::StopSizing() {
    if (task_.IsNull())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    task_->Cancel();
    task_->WaitForResult(nullptr);
    QApplication::restoreOverrideCursor();
}

BOOL CFolderPropertiesPage::OnApply() {
    StopSizing();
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
    if (message.message != Platform::CProgressHandler::ProgressMessage)
        return 0;
    if (auto* info = dynamic_cast<Platform::CProgressInfo*>(message.payload.get())) {
        message.payload.release();
        Platform::CProgressHandler::DispatchProgressMessage(&sizing_, info);
    }
    return 0;
}
