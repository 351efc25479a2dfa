#pragma once
// One folder tree of the folder dialogs, with its selection text and "Create Folder" link.
#include "base/String.h"
#include "base/WinTypes.h"
#include "uilib/HtmlButtonStyle.h"
#include "zelviolib/model/IFileSystem.h"

#include <QPoint>
#include <QRect>

#include <initializer_list>
#include <memory>

class CFileSystemTreeCtrl;
class QCheckBox;
class QLabel;
class QWidget;

// Built into a dialog: the tree fills `treeArea`, the selection text and the link sit
// below it. The text shows the selected folder ("None Selected" without one) with the
// whole path as its tool tip; the link makes a folder under the selected one on the
// side's file system and selects it. Not copyable: the controls call back into it.
class CFolderPickerSide {
public:
    CFolderPickerSide(QWidget* dialog, UINT treeId, UINT textId, UINT createId, QRect treeArea);
    ~CFolderPickerSide();
    CFolderPickerSide(const CFolderPickerSide&) = delete;
    CFolderPickerSide& operator=(const CFolderPickerSide&) = delete;

    // Fills the tree from the file system (not owned) with the default folder filter,
    // opened down to the user's home there (nothing selected).
    void Initialize(ZelvioLib::IFileSystem* fileSystem);
    Base::String SelectedPath() const;
    // Shows the protected folders too (or hides them again), keeping the folders that
    // were open, and forgets the selection.
    void ShowProtected(bool shown);

    // Adds the "&Show Protected Folders" box at `at`. Checking it first asks the warning
    // (a refusal unchecks it again); then every side shows or hides the protected
    // folders. The sides belong to the same dialog.
    static QCheckBox* AddShowProtectedBox(QWidget* dialog, UINT id, QPoint at,
                                          std::initializer_list<CFolderPickerSide*> sides);

private:
    void ShowSelection(const Base::String& path);
    void CreateFolder();

    QWidget* dialog_;
    ZelvioLib::IFileSystem* fileSystem_ = nullptr;
    CFileSystemTreeCtrl* tree_;
    QLabel* selection_;
    // The application's link look for the "Create Folder" link.
    std::unique_ptr<UILib::CHtmlButtonStyle> linkStyle_;
};
