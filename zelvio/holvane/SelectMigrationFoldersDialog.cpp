/*
 * Turns the two-folder dialog into one for a migration pair by relabelling it and replacing its
 * validation. The base class's accept() calls ValidateFolders, which passes both sides to
 * FirstFailure and shows the text it returns. FirstFailure is static and shows nothing itself, so
 * it can also check a pair without a dialog.
 */
#include "holvane/SelectMigrationFoldersDialog.h"

#include "holvane/HolvaneStrings.h"
#include "migration/CMigrationVolumes.h"
#include "platform/Util.h"
#include "uilib/ControlName.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/QtText.h"
#include "uilib/StyledApp.h"
#include "zelviolib/sync/CSyncFolderValidator.h"

#include <QLabel>

using namespace Holvane::Strings;
using namespace UILib;

CSelectMigrationFoldersDialog::CSelectMigrationFoldersDialog(QWidget* parentIgnored)
    : CSelectFoldersDialog(parentIgnored) {}

BOOL CSelectMigrationFoldersDialog::OnInitDialog() {
    // Must come first; the labels changed below are found by the object names that the base
    // class's constructor gave them.
    CSelectFoldersDialog::OnInitDialog();
    for (const auto& [id, text] : {std::pair{IntroTextId, IDS_SELECT_MIGRATION_PAIR},
                                  std::pair{LocalLabelId, IDS_LABEL_SOURCE},
                                  std::pair{RemoteLabelId, IDS_LABEL_DESTINATION}})
        if (auto* label = findChild<QLabel*>(UILib::ControlName(id)))
            label->setText(UILib::ToQString(Platform::CUtil::LoadString(text)));
    return TRUE;
}

// Judges one side without knowing whether it is source or destination; the result is an index into
// the caller's table of texts. The file system is not touched for an empty path or a whole drive,
// since both are settled before the validator runs.
int CSelectMigrationFoldersDialog::SideFailure(ZelvioLib::IFileSystem* fileSystem, const Base::String& path) {
    using ZelvioLib::CMigrationVolumes;
    if (path.IsNullOrEmpty())
        return 0;
    // The whole drive of its PC ("/") is a disk, not a folder; a folder on a disk of its
    // own (a mount point) is a folder like any other, as the migration takes it.
    if (CMigrationVolumes::IsWholeDrive(path))
        return 1;
    Base::SmartPtr<ZelvioLib::CSyncFolderValidator> validator = new ZelvioLib::CSyncFolderValidator();
    return validator->IsValid(fileSystem, path) ? -1 : 2;
}

UINT CSelectMigrationFoldersDialog::FirstFailure(ZelvioLib::IFileSystem* sourceFS, const Base::String& source,
                                                 ZelvioLib::IFileSystem* destFS, const Base::String& dest) {
    // Both tables follow the result order of SideFailure: empty, whole drive, unsafe. With a good
    // source (-1) and the destination "/" (1), the result is IDS_DESTINATION_IS_ROOT.
    static constexpr UINT sourceFailures[] = {IDS_NO_SOURCE_FOLDER, IDS_SOURCE_IS_DISK, IDS_SOURCE_FOLDER_UNSAFE};
    static constexpr UINT destFailures[] = {IDS_NO_DESTINATION_FOLDER, IDS_DESTINATION_IS_ROOT,
                                            IDS_DESTINATION_FOLDER_UNSAFE};
    if (const int failure = SideFailure(sourceFS, source); failure >= 0)
        return sourceFailures[failure];
    if (const int failure = SideFailure(destFS, dest); failure >= 0)
        return destFailures[failure];
    return 0;
}

// Replaces the base class's checks instead of adding to them. The local file system stands for the
// source here, whichever PC that is.
BOOL CSelectMigrationFoldersDialog::ValidateFolders(const Base::String& source, const Base::String& dest) {
    const UINT failure = FirstFailure(LocalFileSystem, source, RemoteFileSystem, dest);
    if (failure != 0)
        AfxMessageBox(failure, MB_OK);
    return failure == 0;
}
