#pragma once
// What the two migration editors share: the values they edit and the two PCs' file systems.
#include "base/String.h"
#include "uilib/Page.h"
#include "zelviolib/model/IFileSystem.h"

class QLabel;
class QLineEdit;

// A Properties page that shows where something of the old PC goes on the new PC and
// may change the destination. The caller sets the fields before the sheet opens and
// reads DestinationValue after OK. The controls are filled when the page is first
// shown (Fill), from the fields as they are then.
class CMappingPropertiesPage : public UILib::CPage {
public:
    static constexpr UINT IconId = 1078, NameId = 1063, TypeId = 1064;

    // Folder paths, or drives (mount points).
    Base::String SourceValue;
    Base::String DestinationValue;
    // 0: the destination cannot be changed.
    int DestinationChangeable = 0;
    // Not owned.
    ZelvioLib::IFileSystem* SourceFileSystem = nullptr;
    ZelvioLib::IFileSystem* DestinationFileSystem = nullptr;

protected:
    // The icon, the name and the type line, as every editor shows them.
    CMappingPropertiesPage(const QIcon& icon, const QString& type);
    void showEvent(QShowEvent* event) override;
    // Fills the controls from the fields; once, at the first show.
    virtual void Fill() = 0;
    // A read-only text line at the given place.
    QLineEdit* AddReadOnlyText(UINT id, const QRect& geometry);
    // A text at the given place.
    QLabel* AddLabel(const QString& text, const QRect& geometry);

    QLineEdit* name_;

private:
    bool filled_ = false;
};
