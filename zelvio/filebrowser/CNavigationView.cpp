#include "filebrowser/CNavigationView.h"

#include "filebrowser/CFileSystemListCtrl.h"
#include "filebrowser/CFileSystemTreeCtrl.h"
#include "uilib/ControlName.h"
#include "uilib/QtText.h"

#include <QLabel>
#include <QVBoxLayout>

CNavigationView::CNavigationView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    captionLabel_ = new QLabel(UILib::ToQString(caption_), this);
    captionLabel_->setTextFormat(Qt::PlainText); // computer names are shown as they are
    captionLabel_->setFixedHeight(CaptionHeight);
    captionLabel_->setContentsMargins(5, 0, 5, 0);
    captionLabel_->setAutoFillBackground(true);
    captionLabel_->setStyleSheet(QStringLiteral("QLabel { background: #dbe4f0; color: #1e395b; }"));
    tree_ = new CFileSystemTreeCtrl(this);
    tree_->setObjectName(UILib::ControlName(IdTree));
    layout->addWidget(captionLabel_);
    layout->addWidget(tree_, 1);
    tree_->onSelectedPathChanged = [this](const Base::String&) {
        if (followSelection_)
            UpdateFileList();
    };
}

BOOL CNavigationView::Initialize(const Base::String& caption, ZelvioLib::IFileSystem* fileSystem,
                                 CFileSystemListCtrl* listCtrl, QWidget* menuOwner) {
    caption_ = caption;
    captionLabel_->setText(UILib::ToQString(caption_));
    listCtrl_ = listCtrl;
    menuOwner_ = menuOwner;
    return tree_->Initialize(fileSystem);
}

void CNavigationView::UpdateFileList() {
    if (listCtrl_ == nullptr)
        return;
    listCtrl_->setUpdatesEnabled(false);
    listCtrl_->ShowFolder(tree_->GetSelectedPath());
    listCtrl_->setUpdatesEnabled(true);
    listCtrl_->update();
}
