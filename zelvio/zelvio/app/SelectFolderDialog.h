#pragma once
// "Select Folder": one folder on one PC.
#include "app/FolderChooserPane.h"
#include "base/String.h"
#include "uilib/HtmlButtonStyle.h"
#include "uilib/StyledDialog.h"
#include "zelviolib/IFileSystem.h"

#include <memory>

class QCheckBox;

// The one-tree twin of "Select Folders": a folder tree of one PC with its "Create
// Folder" link and "Show Protected Folders". OK takes the selected folder as the
// result only when it is a folder that may be used (not empty, not the system drive,
// accepted by the sync-folder validator); otherwise the dialog says why and stays.
class CSelectFolderDialog : public UILib::CStyledDialog {
public:
    static constexpr UINT TemplateId = 201;
    static constexpr UINT TreeId = 1006, SelectionId = 1084, CreateId = 1083;
    static constexpr UINT PictureId = 1094, ShowProtectedId = 1051;

    explicit CSelectFolderDialog(QWidget* parentIgnored = nullptr);

    // Input, not owned; set before the dialog is shown.
    ZelvioLib::IFileSystem* FileSystem = nullptr;
    // The result after Accepted.
    Base::String Folder;

    void accept() override;

protected:
    BOOL OnInitDialog() override;

private:
    void OnShowProtected(bool checked);

    std::unique_ptr<UILib::CHtmlButtonStyle> linkStyle_;
    CFolderChooserPane pane_;
    QCheckBox* showProtected_;
};
