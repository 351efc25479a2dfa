/*
 * Builds and fills the page for one folder mapping. The constructor lays out the controls with
 * their starting texts, and the base page calls Fill at the first show, when the caller has set
 * the fields. From then on DestinationValue and the destination line go together: OnChange writes
 * both, and OnApply reads the line back into the field the caller takes its answer from.
 */
#include "holvane/FolderMappingPropertiesPage.h"

#include "holvane/LinkStyle.h"
#include "holvane/SelectFolderDialog.h"
#include "filebrowser/CFileIcons.h"
#include "migration/CMigrationVolumes.h"
#include "platform/Util.h"
#include "uilib/ControlName.h"
#include "uilib/HtmlButton.h"
#include "uilib/QtText.h"

#include <QLabel>
#include <QLineEdit>

using UILib::ToQString;

namespace {

// The last name of a folder path; one trailing '/' is not a name.
Base::String FolderName(const Base::String& path) {
    std::u16string text = path.c_str();
    // "/home/ann/" becomes "/home/ann", so the text after the last separator is not empty. The
    // size test leaves the root "/" whole.
    if (text.size() > 1 && text.back() == u'/')
        text.pop_back();
    return Platform::CUtil::GetStringAfterLastWack(text.c_str());
}

} // namespace

CFolderMappingPropertiesPage::CFolderMappingPropertiesPage()
    : CMappingPropertiesPage(CFileIcons::Folder(), QStringLiteral("Folder")),
      linkStyle_(MakeLinkStyle()) {
    AddLabel(QStringLiteral("Location:"), QRect(12, 88, 80, 20));
    sourceLocation_ = AddLabel(QStringLiteral("<Folder Location>"), QRect(100, 88, 240, 40));
    sourceLocation_->setObjectName(UILib::ControlName(SourceLocationId));
    AddLabel(QStringLiteral("This folder transfers to the following folder on the destination computer:"),
             QRect(12, 150, 330, 40));
    destination_ = AddReadOnlyText(DestinationId, QRect(12, 196, 330, 24));
    change_ = new UILib::CHtmlButton(this);
    change_->setObjectName(UILib::ControlName(ChangeId));
    change_->setText(QStringLiteral("Change"));
    change_->setGeometry(12, 228, 100, 22);
    // The button gets only a pointer while the page owns the style; without a style it keeps its
    // own look.
    if (linkStyle_)
        change_->SetButtonStyle(linkStyle_.get());
    connect(change_, &QAbstractButton::clicked, this, [this] { OnChange(); });
}

// Defined here because the header only forward-declares the style class, and the unique_ptr needs
// the whole type to delete it.
CFolderMappingPropertiesPage::~CFolderMappingPropertiesPage() = default;

void CFolderMappingPropertiesPage::Fill() {
    using ZelvioLib::CMigrationVolumes;
    // Leaves before any control is touched, so the destination line stays empty, which OnApply
    // relies on.
    if (SourceFileSystem == nullptr || DestinationFileSystem == nullptr ||
        !CMigrationVolumes::IsFolderPath(SourceValue.c_str()) ||
        !CMigrationVolumes::IsFolderPath(DestinationValue.c_str()))
        return;
    name_->setText(ToQString(FolderName(SourceValue)));
    sourceLocation_->setText(ToQString(SourceValue));
    sourceLocation_->setToolTip(ToQString(SourceValue));
    destination_->setText(ToQString(DestinationValue));
    change_->setVisible(DestinationChangeable != 0);
}

void CFolderMappingPropertiesPage::OnChange() {
    if (DestinationFileSystem == nullptr)
        return; // no new PC to choose on
    CSelectFolderDialog dialog(this);
    dialog.FileSystem = DestinationFileSystem;
    if (dialog.exec() != QDialog::Accepted)
        return;
    DestinationValue = dialog.Folder;
    destination_->setText(ToQString(DestinationValue));
}

BOOL CFolderMappingPropertiesPage::OnApply() {
    const Base::String shown = UILib::FromQString(destination_->text());
    // The line is empty when Fill left early; the caller's DestinationValue is then kept instead
    // of being wiped.
    if (!shown.IsNullOrEmpty())
        DestinationValue = shown;
    return TRUE;
}
