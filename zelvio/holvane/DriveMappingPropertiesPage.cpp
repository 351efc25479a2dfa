/*
 * Lets the user choose which destination drive receives a source drive. Fill loads the controls
 * from the inherited source and destination values, and OnApply writes the selection back to
 * DestinationValue. A list entry shows a display text but carries the bare mount point as its
 * data, and the selection is read from that data. The free space line follows the selection
 * through a signal, except while FillDrives rebuilds the list.
 */
#include "holvane/DriveMappingPropertiesPage.h"

#include "holvane/HolvaneStrings.h"
#include "filebrowser/CFileIcons.h"
#include "migration/CMigrationVolumes.h"
#include "platform/Util.h"
#include "zelviolib/model/CFileSystemUtil.h"
#include "zelviolib/model/CFolderWriteCheck.h"
#include "zelviolib/model/FileSystemDefs.h"
#include "platform/VolumeInformation.h"
#include "uilib/ControlName.h"
#include "uilib/QtText.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

using UILib::ToQString;

CDriveMappingPropertiesPage::CDriveMappingPropertiesPage()
    : CMappingPropertiesPage(CFileIcons::Drive(ZelvioLib::DRIVE_FIXED), QStringLiteral("Local Disk")) {
    AddLabel(QStringLiteral("Volume:"), QRect(12, 88, 80, 20));
    sourceDrive_ = AddLabel(QString(), QRect(100, 88, 240, 20));
    sourceDrive_->setObjectName(UILib::ControlName(SourceDriveId));
    AddLabel(QStringLiteral("This volume transfers to the following volume on the destination computer:"),
             QRect(12, 130, 330, 40));
    // Mount points are longer than drive letters: the old drive above, the arrow and
    // the new drive's list below it.
    arrowDrive_ = AddLabel(QString(), QRect(12, 180, 330, 22));
    arrowDrive_->setObjectName(UILib::ControlName(ArrowDriveId));
    AddLabel(QStringLiteral("\u2192"), QRect(12, 208, 24, 22));
    drives_ = new QComboBox(this);
    drives_->setObjectName(UILib::ControlName(DrivesId));
    drives_->setGeometry(40, 206, 302, 26);
    freeSpace_ = AddLabel(QString(), QRect(40, 238, 302, 20));
    freeSpace_->setObjectName(UILib::ControlName(FreeSpaceId));
    connect(drives_, &QComboBox::currentIndexChanged, this,
            [this] { freeSpace_->setText(ToQString(FreeSpaceText())); });
}

// A volume labelled Data at /mnt/data gives "Data (/mnt/data)"; without a label, the localized
// name for a local disk takes its place.
Base::String CDriveMappingPropertiesPage::SourceName() const {
    Base::String label = ZelvioLib::CFileSystemUtil::GetOwnVolumeLabel(SourceFileSystem, SourceValue);
    if (label.IsNullOrEmpty())
        label = Platform::CUtil::LoadString(Holvane::Strings::IDS_LOCAL_DISK);
    return Base::String::Format(u"%s (%s)", label, SourceValue);
}

void CDriveMappingPropertiesPage::Fill() {
    using ZelvioLib::CMigrationVolumes;
    // Both file systems and both drive names are needed. If one is missing or is not a drive name,
    // the controls keep the texts they were built with.
    if (SourceFileSystem == nullptr || DestinationFileSystem == nullptr ||
        !CMigrationVolumes::IsDriveName(SourceValue.c_str()) ||
        !CMigrationVolumes::IsDriveName(DestinationValue.c_str()))
        return;
    name_->setText(ToQString(SourceName()));
    sourceDrive_->setText(ToQString(SourceValue));
    arrowDrive_->setText(ToQString(SourceValue));
    FillDrives();
    // Set by hand because FillDrives blocks the signal that would otherwise update this line.
    freeSpace_->setText(ToQString(FreeSpaceText()));
    drives_->setEnabled(DestinationChangeable != 0);
}

void CDriveMappingPropertiesPage::FillDrives() {
    // Without the blocker, clearing and refilling the list would fire the change handler midway
    // and query volume information for entries that are not the final choice.
    const QSignalBlocker quiet(drives_);
    drives_->clear();
    const auto roots = DestinationFileSystem->GetDriveRoots();
    if (roots.IsNull())
        return;
    // Only what the new PC's user can write is offered (the drive a mapping gave may
    // be a folder of their home).
    ZelvioLib::CFolderWriteCheck check(DestinationFileSystem);
    // A destination that is not itself a drive root, such as a home folder, gets its own entry if
    // it can be written. A root is left to the loop below, so it is not listed twice.
    if (!roots->Contains(DestinationValue) && check.WriteError(DestinationValue) == 0)
        drives_->addItem(ToQString(DestinationValue), ToQString(DestinationValue));
    // Mount points sort as paths do, "/" first, like a sorted list of drive letters.
    for (const Base::String& root : *roots) {
        // A nonzero write error drops the root from the list, even when it is the present
        // destination; the selection below then falls back to the first entry.
        if (check.WriteError(root) != 0)
            continue;
        const Base::String label = ZelvioLib::CFileSystemUtil::GetOwnVolumeLabel(DestinationFileSystem, root);
        const QString text = label.IsNullOrEmpty() ? ToQString(root)
                                                   : QStringLiteral("%1 (%2)").arg(ToQString(root), ToQString(label));
        drives_->addItem(text, ToQString(root));
    }
    // Sorting moves the entries, so it has to come before the search, whose result is a position
    // in the list.
    drives_->model()->sort(0);
    // The search uses the data, because the visible text may include a label: "/mnt/data (Data)"
    // would not match "/mnt/data". If nothing matches, the first entry is chosen; an empty list
    // stays without a selection.
    const int match = drives_->findData(ToQString(DestinationValue));
    drives_->setCurrentIndex(match >= 0 ? match : 0);
}

Base::String CDriveMappingPropertiesPage::GetSelectedDrive() const {
    if (drives_->currentIndex() < 0)
        return Base::String();
    return UILib::FromQString(drives_->currentData().toString());
}

// Asks the destination file system at the time of the call, so the figures belong to the drive
// selected now. No selection, no file system or no volume information gives an empty text, which
// clears the line.
Base::String CDriveMappingPropertiesPage::FreeSpaceText() const {
    const Base::String drive = GetSelectedDrive();
    if (drive.IsNullOrEmpty() || DestinationFileSystem == nullptr)
        return Base::String();
    const auto volume = DestinationFileSystem->GetVolumeInformation_(drive.c_str());
    if (volume.IsNull())
        return Base::String();
    return Base::String::Format(u"%s free / %s total",
                                Platform::CUtil::FormatByteSize(volume->get_FreeBytesAvailable()),
                                Platform::CUtil::FormatByteSize(volume->get_TotalBytes()));
}

BOOL CDriveMappingPropertiesPage::OnApply() {
    DestinationValue = GetSelectedDrive();
    return TRUE;
}
