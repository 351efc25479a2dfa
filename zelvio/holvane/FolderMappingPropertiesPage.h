#pragma once
// "Folder Mapping": where a folder of the old PC is copied on the new PC.
#include "holvane/MappingPropertiesPage.h"

#include <memory>

namespace UILib {
class CHtmlButton;
class CHtmlButtonStyle;
}

// Shows the folder's name, its place on the old PC and the folder it goes to on the
// new PC; "Change" (hidden when the destination cannot be changed) picks another
// destination folder on the new PC. Values that are not absolute paths leave the
// template texts.
class CFolderMappingPropertiesPage : public CMappingPropertiesPage {
public:
    static constexpr UINT ChangeId = 1082, SourceLocationId = 1080, DestinationId = 1085;
    static constexpr const char16_t* Caption = u"Folder Mapping";

    CFolderMappingPropertiesPage();
    ~CFolderMappingPropertiesPage() override;
    BOOL OnApply() override;
    // Picks the destination folder on the new PC.
    void OnChange();

protected:
    void Fill() override;

private:
    std::unique_ptr<UILib::CHtmlButtonStyle> linkStyle_;
    UILib::CHtmlButton* change_;
    QLabel* sourceLocation_;
    QLineEdit* destination_;
};
