#pragma once
#include "base/String.h"
#include "uilib/StyledDialog.h"

#include <functional>

class QLabel;
class QLineEdit;

// Asks for the name of a new folder inside a given folder. It only collects and
// checks the name with the shared name check (not blank, not "." or "..", none of
// \ / : * ? " < > |); the caller makes the folder. OK closes only for a name that
// passes; Cancel, Escape and the close box close without a check.
class CCreateFolderDialog : public UILib::CStyledDialog {
public:
    static constexpr UINT TemplateId = 158;
    static constexpr UINT IdFolderText = 1042;
    static constexpr UINT IdName = 1041;
    static constexpr UINT IdPicture = 1094;

    // The parent window is not used: the dialog belongs to the application.
    explicit CCreateFolderDialog(QWidget* parentIgnored = nullptr);

    // Set before the dialog runs: the folder the new one goes into.
    Base::String ParentFolder = Base::String::Null();
    // After OK: the name typed.
    Base::String get_Name() const { return name_; }

    QLineEdit* NameEdit() const { return nameEdit_; }
    QLabel* FolderLabel() const { return folderLabel_; }

    // Shows a refusal (a message box, MB_OK); tests replace it.
    std::function<void(const Base::String&)> showMessage;

    void accept() override;

protected:
    BOOL OnInitDialog() override;

private:
    QLabel* folderLabel_;
    QLineEdit* nameEdit_;
    Base::String name_;
};
