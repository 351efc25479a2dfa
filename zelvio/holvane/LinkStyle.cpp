/*
 * Makes a new style for each caller, who owns it and must keep it while a button uses it; the
 * fonts are only lent by the shared resources.
 */
#include "holvane/LinkStyle.h"

#include "uilib/ApplicationResources.h"

std::unique_ptr<UILib::CHtmlButtonStyle> MakeLinkStyle() {
    using UILib::CApplicationResources;
    CApplicationResources& resources = CApplicationResources::Instance();
    if (!resources.FontStyles[CApplicationResources::LinkFont])
        return nullptr;
    return std::make_unique<UILib::CHtmlButtonStyle>(resources.FontStyles[CApplicationResources::LinkFont].get(),
                                                     resources.FontStyles[CApplicationResources::LinkPressedFont].get());
}
