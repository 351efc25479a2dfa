#pragma once
// One PC's folder tree in a folder dialog, with the chosen path and "Create Folder".
#include "base/String.h"
#include "base/WinTypes.h"
#include "zelviolib/IFileSystem.h"

#include <QPoint>
#include <QString>

class CFileSystemTreeCtrl;
class QCheckBox;
class QLabel;
class QWidget;
namespace UILib {
class CHtmlButtonStyle;
}

// The controls of one side of a folder dialog, made on the dialog at the given
// place: a heading, the folder tree, the selected path (whole in its tool tip) and
// the "Create Folder" link, which makes a folder under the selected one on the
// side's PC. Protected folders are hidden until ShowProtected(true).
class CFolderChooserPane {
public:
    struct Ids {
        UINT tree, selection, create;
    };
    // The controls belong to the dialog; linkStyle (may be null) outlives them.
    CFolderChooserPane(QWidget* dialog, const Ids& ids, const QString& heading, QPoint at,
                       UILib::CHtmlButtonStyle* linkStyle);

    void Initialize(ZelvioLib::IFileSystem* fileSystem);
    ZelvioLib::IFileSystem* FileSystem() const { return fileSystem_; }
    Base::String GetSelectedPath() const;
    QLabel* Heading() const { return heading_; }
    // The protected folders shown or hidden; the selection is cleared.
    void ShowProtected(bool show);
    // "Show Protected Folders" was clicked: showing them needs the user's yes to the
    // warning, else the box is unticked again. Whether the panes are to change.
    static bool ConfirmShowProtected(QCheckBox* box, bool checked);

    static constexpr int TreeWidth = 300;
    // The folder dialogs' picture: a yellow folder, 48 by 48.
    static constexpr const char16_t* FolderPicture =
        u"<svg xmlns='http://www.w3.org/2000/svg' width='48' height='48' viewBox='0 0 48 48'>"
        u"<path fill='#efce4a' d='M4 10h15l4 5h21v25H4z'/>"
        u"<path fill='#ebba16' d='M4 18h40v22H4z'/></svg>";

private:
    void ShowSelection(const Base::String& path);
    void CreateFolder();

    QWidget* dialog_;
    ZelvioLib::IFileSystem* fileSystem_ = nullptr;
    QLabel* heading_;
    CFileSystemTreeCtrl* tree_;
    QLabel* selection_;
};
