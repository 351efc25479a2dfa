#pragma once
// "Drive Mapping": which drive of the new PC receives a drive of the old PC.
#include "holvane/MappingPropertiesPage.h"

class QComboBox;

// Shows the old PC's drive (its label and mount point) and offers the new PC's
// drives, each as its mount point with its label, with the free and total size of the
// one chosen. The choice is disabled when the destination cannot be changed. Values
// that are not mount points leave the template texts.
class CDriveMappingPropertiesPage : public CMappingPropertiesPage {
public:
    static constexpr UINT SourceDriveId = 1065, ArrowDriveId = 1066, FreeSpaceId = 1079, DrivesId = 1077;
    static constexpr const char16_t* Caption = u"Drive Mapping";

    CDriveMappingPropertiesPage();
    BOOL OnApply() override;
    // The chosen drive of the new PC (its mount point); empty when none is chosen.
    Base::String GetSelectedDrive() const;
    // "<free> free / <total> total" of the chosen drive; empty without one or without
    // its sizes.
    Base::String FreeSpaceText() const;

protected:
    void Fill() override;

private:
    // The old PC's drive as the user knows it: "<label> (<mount point>)".
    Base::String SourceName() const;
    void FillDrives();

    QLabel* sourceDrive_;
    QLabel* arrowDrive_;
    QLabel* freeSpace_;
    QComboBox* drives_;
};
