/*
 * Shows the details of one file or folder and, in OnApply, renames it and changes its attributes
 * through the given IFileSystem. The typed name is validated first, then the rename runs, then the
 * attributes are set; the first step that fails shows a message and stops the rest. currentName_
 * and currentAttributes_ start from the file info and change only after a step has succeeded. They
 * are what later steps compare with, so a repeated OnApply does only what is still left.
 */
#include "filebrowser/CFilePropertiesPage.h"

#include "base/Exception.h"
#include "filebrowser/CFileIcons.h"
#include "filebrowser/CFileNameValidator.h"
#include "filebrowser/CFileSystemListModel.h"
#include "filebrowser/FileBrowserStrings.h"
#include "platform/FileSystem.h"
#include "platform/Util.h"
#include "uilib/ControlName.h"
#include "uilib/MessageBox.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/QtText.h"
#include "zelviolib/model/CFileTime.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace Strings = FileBrowser::Strings;

namespace {

constexpr DWORD ReadOnlyBit = 0x1;
constexpr DWORD HiddenBit = 0x2;
constexpr DWORD SystemBit = 0x4;
constexpr DWORD ArchiveBit = 0x20;
// Together 0x27: the bits the check boxes decide. SetAttributesIfChanged carries all others over
// from the current attributes.
constexpr DWORD EditableBits = ReadOnlyBit | HiddenBit | SystemBit | ArchiveBit;

// The three Checked helpers hand their argument back, so they can run inside the initializer list
// and throw before anything is read through a null pointer.
ZelvioLib::IFileSystem* CheckedFileSystem(ZelvioLib::IFileSystem* fileSystem) {
    if (fileSystem == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument pFileSystem is NULL");
    return fileSystem;
}

const Base::String& CheckedParent(const Base::String& parent) {
    if (parent.IsNullOrEmpty())
        Base::Throw<Base::ArgumentNullException>(u"Argument parentDirectory is NULL or empty");
    return parent;
}

Base::SmartPtr<ZelvioLib::CFileInfo> CheckedInfo(Base::SmartPtr<ZelvioLib::CFileInfo> info) {
    if (info.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument fileInfo is NULL");
    return info;
}

QLabel* Text(QWidget* parent, UINT id, const QString& text) {
    auto* label = new QLabel(text, parent);
    // Left to its default, QLabel guesses the format, and a name that looks like HTML would be
    // drawn as formatted text.
    label->setTextFormat(Qt::PlainText); // names from the other PC are shown as they are
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (id != 0)
        label->setObjectName(UILib::ControlName(id));
    return label;
}

// A file whose name has no extension has no type name of its own; the page still says
// what the item is, as the desktop does, rather than leave the row blank.
Base::String TypeText(const Base::String& fileName, DWORD attributes) {
    const Base::String typeName = CFileIcons::TypeName(fileName, attributes);
    return typeName.IsNullOrEmpty() ? Platform::CUtil::LoadString(Strings::IDS_FILE_TYPE_PLAIN) : typeName;
}

} // namespace

CFilePropertiesPage::CFilePropertiesPage(ZelvioLib::IFileSystem* pFileSystem, Base::String parentDirectory,
                                         Base::SmartPtr<ZelvioLib::CFileInfo> fileInfo)
    : CFilePropertiesPage(pFileSystem, std::move(parentDirectory), std::move(fileInfo),
                          CFileNameValidator::ItemKind::File) {}

// In the initializers the bare name fileInfo means the parameter, which has been moved from, so
// the name and attributes are read through this->fileInfo. That needs the member fileInfo to be
// declared before currentName_ and currentAttributes_ in the class.
CFilePropertiesPage::CFilePropertiesPage(ZelvioLib::IFileSystem* pFileSystem, Base::String parentDirectory,
                                         Base::SmartPtr<ZelvioLib::CFileInfo> fileInfo,
                                         CFileNameValidator::ItemKind itemKind)
    : fileSystem(CheckedFileSystem(pFileSystem)), parentDirectory(CheckedParent(parentDirectory)),
      fileInfo(CheckedInfo(std::move(fileInfo))), itemKind(itemKind),
      currentName_(this->fileInfo->get_Name()), currentAttributes_(this->fileInfo->get_Attributes()) {
    // The controls are filled from currentName_, currentAttributes_ and fileInfo, so this can run
    // only after the initializers.
    BuildControls();
    showMessage = [this](const Base::String& text) {
        // Every message here is a refusal or a failure.
        UILib::CMessageBox box(this, text, nullptr, UILib::MB_OK | UILib::MB_ICONEXCLAMATION, 0);
        box.DoModal();
    };
}

void CFilePropertiesPage::BuildControls() {
    auto* grid = new QGridLayout(this);
    auto* icon = new QLabel(this);
    icon->setObjectName(UILib::ControlName(1071));
    icon->setPixmap(CFileIcons::ForFileName(currentName_).pixmap(32, 32));
    nameEdit_ = new QLineEdit(UILib::ToQString(currentName_), this);
    nameEdit_->setObjectName(UILib::ControlName(IdName));
    // Qt counts UTF-16 units here, while the file system's limit is in UTF-8 bytes; that limit is
    // left to ValidateName.
    nameEdit_->setMaxLength(MaxNameLength);
    grid->addWidget(icon, 0, 0);
    grid->addWidget(nameEdit_, 0, 1);
    typeLabel_ = Text(this, IdType, UILib::ToQString(TypeText(currentName_, currentAttributes_)));
    sizeLabel_ = Text(this, IdSize, UILib::ToQString(Platform::CUtil::FormatByteSize(fileInfo->get_Size())));
    // A volume that keeps no birth time gives none (a time not after 1970): the line
    // is left out rather than showing a date that never was.
    const bool born = ZelvioLib::CFileTime::ToTicks(fileInfo->get_CreationTime()) >
                      ZelvioLib::CFileTime::ToTicks(ZelvioLib::CFileTime::FromUnix(0, 0));
    const struct {
        const char* label;
        QLabel* value;
    } rows[] = {
        {"Type:", typeLabel_},
        {"Location:", Text(this, IdLocation, UILib::ToQString(parentDirectory))},
        {"Size:", sizeLabel_},
        {"Created:", born ? Text(this, 1068, CFileSystemListModel::DateText(fileInfo->get_CreationTime())) : nullptr},
        {"Modified:", Text(this, 1069, CFileSystemListModel::DateText(fileInfo->get_LastWriteTime()))},
        {"Accessed:", Text(this, 1070, CFileSystemListModel::DateText(fileInfo->get_LastAccessTime()))},
    };
    // Row 0 holds the icon and the name. The counter moves on only for rows that are shown, so a
    // missing birth time leaves no gap: Modified then takes row 4 instead of 5, and the attributes
    // row 6 instead of 7.
    int row = 1;
    for (const auto& r : rows) {
        if (r.value == nullptr)
            continue;
        grid->addWidget(new QLabel(QString::fromUtf8(r.label), this), row, 0);
        grid->addWidget(r.value, row++, 1);
    }
    auto box = [this](UINT id, const char* text, DWORD bit) {
        auto* check = new QCheckBox(QString::fromUtf8(text), this);
        check->setObjectName(UILib::ControlName(id));
        check->setChecked((currentAttributes_ & bit) != 0);
        return check;
    };
    readOnly_ = box(IdReadOnly, "Read-only", ReadOnlyBit);
    hidden_ = box(IdHidden, "Hidden", HiddenBit);
    // Linux files have no archive or system mark the user could set: those bits are
    // kept as they are (the boxes hold them, unseen) and only what a Linux file has is
    // offered.
    archive_ = box(IdArchive, "Archive", ArchiveBit);
    system_ = box(IdSystem, "System", SystemBit);
    archive_->hide();
    system_->hide();
    grid->addWidget(new QLabel(QStringLiteral("Attributes:"), this), row, 0);
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(readOnly_);
    boxes->addWidget(hidden_);
    boxes->addStretch(1);
    grid->addLayout(boxes, row, 1);
    // The empty row below the attributes takes all the spare height, which keeps the rows above
    // together at the top.
    grid->setRowStretch(row + 1, 1);
}

// The two boxes that are never shown can be reached here as well; an id that is none of the four
// gives null.
QCheckBox* CFilePropertiesPage::AttributeBox(UINT id) const {
    switch (id) {
    case IdReadOnly: return readOnly_;
    case IdHidden: return hidden_;
    case IdArchive: return archive_;
    case IdSystem: return system_;
    default: return nullptr;
    }
}

bool CFilePropertiesPage::ValidateName(const Base::String& name) {
    const CFileNameValidator::Verdict verdict = CFileNameValidator::Check(name);
    if (verdict == CFileNameValidator::Verdict::Valid)
        return true;
    showMessage(CFileNameValidator::RefusalText(verdict, itemKind));
    // The message box is modal and takes the focus, so the edit gets it back only after the box
    // has closed.
    nameEdit_->setFocus();
    return false;
}

// The error is read from fileSystem at this point, so call this straight after the failed
// operation; another call on the same file system in between could replace it.
void CFilePropertiesPage::ShowSystemError(UINT textId) {
    showMessage(Base::String::Format(Platform::CUtil::LoadString(textId),
                                     CFileNameValidator::ErrorText(fileSystem->GetLastError())));
}

bool CFilePropertiesPage::RenameIfChanged(const Base::String& name) {
    // An unchanged name counts as success, so OnApply goes on to the attributes without a rename.
    if (name == currentName_)
        return true;
    if (!fileSystem->RenameFile(Platform::CFileSystem::Combine(parentDirectory, currentName_),
                                Platform::CFileSystem::Combine(parentDirectory, name))) {
        ShowSystemError(Strings::IDS_RENAME_ERROR);
        return false;
    }
    // From here on the item is known by its new name, also when the attributes fail.
    currentName_ = name;
    // The flag is optional. It is set after a success and not cleared when a later step fails, so
    // a rename followed by failed attributes still reports a change.
    if (changedFlag != nullptr)
        *changedFlag = 1;
    return true;
}

bool CFilePropertiesPage::SetAttributesIfChanged() {
    // Suppose the attributes are 0x2021 and the user clears Read-only. The unseen archive box
    // still gives 0x20, so wanted is 0x20 against a current 0x21, and the call goes ahead. The
    // bits outside 0x27 leave 0x2000, and 0x2020 is what gets set.
    const DWORD wanted = (readOnly_->isChecked() ? ReadOnlyBit : 0) | (hidden_->isChecked() ? HiddenBit : 0) |
                         (system_->isChecked() ? SystemBit : 0) | (archive_->isChecked() ? ArchiveBit : 0);
    if (wanted == (currentAttributes_ & EditableBits))
        return true;
    const DWORD attributes = wanted | (currentAttributes_ & ~EditableBits);
    // The path is built from currentName_, which already holds the new name after a rename;
    // running this step before the rename with the typed name would miss the item.
    if (!fileSystem->SetFileAttributes_(Platform::CFileSystem::Combine(parentDirectory, currentName_), attributes)) {
        ShowSystemError(Strings::IDS_SET_ATTRIBUTES_ERROR);
        return false;
    }
    currentAttributes_ = attributes;
    if (changedFlag != nullptr)
        *changedFlag = 1;
    return true;
}

BOOL CFilePropertiesPage::OnApply() {
    const Base::String name = UILib::FromQString(nameEdit_->text());
    if (!ValidateName(name))
        return FALSE;
    // The && keeps the order and skips the attributes when the rename fails. If only the
    // attributes fail, the rename stands and the sheet stays open; the next OK finds the name
    // equal to currentName_ and tries the attributes alone.
    return RenameIfChanged(name) && SetAttributesIfChanged() ? TRUE : FALSE;
}
