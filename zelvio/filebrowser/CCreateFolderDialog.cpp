/*
 * Lays out a fixed-size dialog in code and lets OK through only for a name that CFileNameValidator
 * accepts. The constructor builds and wires the controls, OnInitDialog fills in the parent folder,
 * and accept checks the typed text and stores it in name_. ParentFolder therefore has to be set
 * between construction and the start of the dialog.
 */
#include "filebrowser/CCreateFolderDialog.h"

#include "filebrowser/CFileNameValidator.h"
#include "filebrowser/FileBrowserStrings.h"
#include "platform/Util.h"
#include "uilib/ControlName.h"
#include "uilib/FlatButton.h"
#include "uilib/MessageBox.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/QtText.h"
#include "uilib/SvgStaticImage.h"

#include <QLabel>
#include <QLineEdit>

namespace Strings = FileBrowser::Strings;

namespace {

// A yellow folder, 48 by 48.
const char16_t* const FolderPicture =
    u"<svg xmlns='http://www.w3.org/2000/svg' width='48' height='48' viewBox='0 0 48 48'>"
    u"<path fill='#efce4a' d='M4 10h15l4 5h21v25H4z'/>"
    u"<path fill='#ebba16' d='M4 18h40v22H4z'/></svg>";

// The parent owns the label, as Qt deletes children with their parent, so callers need not delete
// it.
QLabel* PlainLabel(QWidget* parent, const QString& text, QRect geometry) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText); // folder names are shown as they are, never as markup
    label->setGeometry(geometry);
    return label;
}

} // namespace

CCreateFolderDialog::CCreateFolderDialog(QWidget*) : CStyledDialog(TemplateId) {
    setWindowTitle(UILib::ToQString(Platform::CUtil::LoadString(Strings::IDS_CREATE_FOLDER_CAPTION)));
    setFixedSize(400, 190);
    auto* picture = new UILib::CSvgStaticImage(FolderPicture, this);
    picture->setObjectName(UILib::ControlName(IdPicture));
    picture->setGeometry(16, 16, 48, 48);
    PlainLabel(this, UILib::ToQString(Platform::CUtil::LoadString(Strings::IDS_CREATE_FOLDER_PROMPT)),
               QRect(76, 16, 308, 20));
    // The text is a placeholder: ParentFolder is not set yet during construction, and OnInitDialog
    // puts the real folder here.
    folderLabel_ = PlainLabel(this, QStringLiteral("none"), QRect(76, 38, 308, 20));
    folderLabel_->setObjectName(UILib::ControlName(IdFolderText));
    folderLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    nameEdit_ = new QLineEdit(this);
    nameEdit_->setObjectName(UILib::ControlName(IdName));
    nameEdit_->setGeometry(76, 78, 308, 26);
    auto* ok = new UILib::CFlatButton(this);
    ok->setObjectName(UILib::ControlName(1));
    ok->setText(QStringLiteral("OK"));
    ok->setGeometry(204, 146, 85, 28);
    auto* cancel = new UILib::CFlatButton(this);
    cancel->setObjectName(UILib::ControlName(2));
    cancel->setText(QStringLiteral("Cancel"));
    cancel->setGeometry(299, 146, 85, 28);
    // accept is virtual, so the OK button runs the name check of this class before the dialog can
    // close.
    connect(ok, &QAbstractButton::clicked, this, &CCreateFolderDialog::accept);
    connect(cancel, &QAbstractButton::clicked, this, &CCreateFolderDialog::reject);
    // These must match the numbers given to the two buttons' object names above.
    Children.FlatButton1Id = 1;
    Children.FlatButton2Id = 2;
    showMessage = [this](const Base::String& text) {
        // Every message here is a refusal or a failure.
        UILib::CMessageBox box(this, text, nullptr, UILib::MB_OK | UILib::MB_ICONEXCLAMATION, 0);
        box.DoModal();
    };
}

// The base class runs first, then the focus goes to the name field. By the Windows dialog
// convention, FALSE says that the handler has set the focus itself.
BOOL CCreateFolderDialog::OnInitDialog() {
    CStyledDialog::OnInitDialog();
    folderLabel_->setText(UILib::ToQString(ParentFolder));
    nameEdit_->setFocus();
    return FALSE;
}

// A refused name returns before the base accept, so the dialog stays open with the typed text
// still in the field and name_ unchanged. The name is checked and stored exactly as typed, without
// trimming.
void CCreateFolderDialog::accept() {
    const Base::String name = UILib::FromQString(nameEdit_->text());
    const CFileNameValidator::Verdict verdict = CFileNameValidator::Check(name);
    if (verdict != CFileNameValidator::Verdict::Valid) {
        showMessage(CFileNameValidator::RefusalText(verdict, CFileNameValidator::ItemKind::Folder));
        return;
    }
    name_ = name;
    CStyledDialog::accept();
}
