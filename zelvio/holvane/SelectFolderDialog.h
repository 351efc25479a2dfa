#pragma once
// "Select Folder": one folder on one PC.
#include "base/String.h"
#include "uilib/StyledDialog.h"
#include "zelviolib/model/IFileSystem.h"

#include <memory>

class CFolderPickerSide;

// One folder tree with its "Create Folder" link. Protected folders are hidden until the
// user confirms the warning of "Show Protected Folders". OK stores the selected path as
// the result only when it is a folder that may be used (not empty, not the system
// drive, accepted by the sync-folder validator); otherwise it says why and stays open.
class CSelectFolderDialog : public UILib::CStyledDialog {
public:
    static constexpr UINT TemplateId = 201;
    static constexpr UINT TreeId = 1006, TextId = 1084, CreateId = 1083;
    static constexpr UINT PictureId = 1094, ShowProtectedId = 1051;

    explicit CSelectFolderDialog(QWidget* parentIgnored = nullptr);
    ~CSelectFolderDialog() override;

    // Input, not owned; set before the dialog is shown.
    ZelvioLib::IFileSystem* FileSystem = nullptr;
    // The result after Accepted.
    Base::String Folder;

    void accept() override;

protected:
    BOOL OnInitDialog() override;

private:
    std::unique_ptr<CFolderPickerSide> side_;
};
