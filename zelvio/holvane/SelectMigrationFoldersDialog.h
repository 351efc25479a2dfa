#pragma once
// The folder pair the user adds to a migration.
#include "holvane/SelectFoldersDialog.h"

// "Select Folders" with the old PC (the source) on the left and the new PC (the
// destination) on the right, whichever of them this PC is: the caller sets
// LocalFileSystem to the source's and RemoteFileSystem to the destination's. A whole
// volume is refused on either side, and so is a folder the sync-folder validator
// rejects on its PC.
class CSelectMigrationFoldersDialog : public CSelectFoldersDialog {
public:
    explicit CSelectMigrationFoldersDialog(QWidget* parentIgnored = nullptr);

    // 0 when the pair may be transferred; otherwise the id of the text of the first
    // failure, in the order source empty, source a whole volume, source unsafe,
    // destination empty, destination a volume, destination unsafe.
    static UINT FirstFailure(ZelvioLib::IFileSystem* sourceFS, const Base::String& source,
                             ZelvioLib::IFileSystem* destFS, const Base::String& dest);

protected:
    BOOL OnInitDialog() override;
    BOOL ValidateFolders(const Base::String& source, const Base::String& dest) override;

private:
    // One side's failure (0: empty, 1: the whole drive, 2: unsafe), or -1.
    static int SideFailure(ZelvioLib::IFileSystem* fileSystem, const Base::String& path);
};
