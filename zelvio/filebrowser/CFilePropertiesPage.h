#pragma once
#include "base/SmartPtr.h"
#include "base/String.h"
#include "filebrowser/CFileNameValidator.h"
#include "uilib/Page.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/model/IFileSystem.h"

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;

// The "General" page of one file: name, type, location, size, dates and the four
// attributes Read-only, Hidden, Archive and System. OK renames the item when the name
// changed (a change of letter case counts) and sets the attributes when they changed,
// keeping every other attribute bit. A rename that succeeded stays done even when
// the attributes then fail: the page goes on from the new name. UI thread only.
class CFilePropertiesPage : public UILib::CPage {
public:
    static constexpr UINT IdName = 1063;
    static constexpr UINT IdType = 1064;
    static constexpr UINT IdLocation = 1066;
    static constexpr UINT IdSize = 1067;
    static constexpr UINT IdReadOnly = 1059;
    static constexpr UINT IdHidden = 1060;
    static constexpr UINT IdArchive = 1061;
    static constexpr UINT IdSystem = 1062;
    static constexpr int MaxNameLength = 255;

    // Null or empty arguments throw ArgumentNullException "Argument pFileSystem is
    // NULL", "Argument parentDirectory is NULL or empty", "Argument fileInfo is NULL".
    CFilePropertiesPage(ZelvioLib::IFileSystem* pFileSystem, Base::String parentDirectory,
                        Base::SmartPtr<ZelvioLib::CFileInfo> fileInfo);

    BOOL OnApply() override;

    // When set, receives 1 after a successful rename or attribute change.
    int* changedFlag = nullptr;
    // The item's name as it is now on disk.
    const Base::String& get_CurrentName() const { return currentName_; }

    QLineEdit* NameEdit() const { return nameEdit_; }
    QCheckBox* AttributeBox(UINT id) const;
    QLabel* TypeLabel() const { return typeLabel_; }
    QLabel* SizeLabel() const { return sizeLabel_; }

    // Shows a message (a message box, MB_OK); tests replace it.
    std::function<void(const Base::String&)> showMessage;

protected:
    // For the folder page: its messages for a refused name speak of a folder.
    CFilePropertiesPage(ZelvioLib::IFileSystem* pFileSystem, Base::String parentDirectory,
                        Base::SmartPtr<ZelvioLib::CFileInfo> fileInfo, CFileNameValidator::ItemKind itemKind);

    ZelvioLib::IFileSystem* fileSystem;
    const Base::String parentDirectory;
    const Base::SmartPtr<ZelvioLib::CFileInfo> fileInfo;
    QLabel* typeLabel_;
    QLabel* sizeLabel_;
    QLabel* containsLabel_ = nullptr;

private:
    void BuildControls();
    bool ValidateName(const Base::String& name);
    bool RenameIfChanged(const Base::String& name);
    bool SetAttributesIfChanged();
    void ShowSystemError(UINT textId);

    CFileNameValidator::ItemKind itemKind;
    Base::String currentName_;
    DWORD currentAttributes_;
    QLineEdit* nameEdit_;
    QCheckBox* readOnly_;
    QCheckBox* hidden_;
    QCheckBox* archive_;
    QCheckBox* system_;
};
