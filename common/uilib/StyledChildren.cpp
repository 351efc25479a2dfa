/*
 * Looks up a window's standard children by control id and gives them fonts, button styles and an
 * icon from the shared CApplicationResources. The owner's controls must exist and the ids must be
 * set before Attach runs.
 */
#include "uilib/StyledChildren.h"

#include "uilib/ApplicationResources.h"
#include "uilib/ControlName.h"
#include "uilib/SystemIcon.h"

namespace UILib {
namespace {

template <class T>
T* Find(QWidget* owner, UINT id) {
    // The search also matches the type, so a control with this name but another class yields null,
    // as does an absent one.
    return id == 0 ? nullptr : owner->findChild<T*>(ControlName(id));
}

} // namespace

void CStyledChildren::Attach(QWidget* owner) {
    CApplicationResources& resources = CApplicationResources::Instance();
    Title = Find<CRichStatic>(owner, TitleId);
    FlatButton1 = Find<CFlatButton>(owner, FlatButton1Id);
    FlatButton2 = Find<CFlatButton>(owner, FlatButton2Id);
    IconButton = Find<CRichIconButton>(owner, IconButtonId);
    Link = Find<CHtmlButton>(owner, LinkId);
    if (Title != nullptr)
        Title->SetFontStyle(resources.FontStyles[CApplicationResources::TitleFont].get());
    for (CFlatButton* button : {FlatButton1, FlatButton2})
        if (button != nullptr && resources.FlatButtonStyle)
            button->SetButtonStyle(resources.FlatButtonStyle);
    if (IconButton != nullptr)
        IconButton->SetSystemIcon(CSystemIcon::Question);
    // Without a link font the link keeps its own look. The button gets a bare pointer, while
    // linkStyle_ keeps ownership.
    if (Link != nullptr && resources.FontStyles[CApplicationResources::LinkFont]) {
        linkStyle_ = std::make_unique<CHtmlButtonStyle>(resources.FontStyles[CApplicationResources::LinkFont].get(),
                                                        resources.FontStyles[CApplicationResources::LinkPressedFont].get());
        Link->SetButtonStyle(linkStyle_.get());
    }
}

} // namespace UILib
