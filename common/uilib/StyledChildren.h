#pragma once
#include "base/WinTypes.h"
#include "uilib/FlatButton.h"
#include "uilib/HtmlButton.h"
#include "uilib/HtmlButtonStyle.h"
#include "uilib/RichIconButton.h"
#include "uilib/RichStatic.h"

#include <memory>

namespace UILib {

// The standard styled children of a dialog or page: a title, two flat buttons, a
// question-mark icon button and a link, each found by its control id (0: the
// window has no such child) and given the application's look.
class CStyledChildren {
public:
    UINT TitleId = 0;
    UINT FlatButton1Id = 0;
    UINT FlatButton2Id = 0;
    UINT IconButtonId = 0;
    UINT LinkId = 0;

    // Finds the children of owner by their ids, in the order title, first and second
    // flat button, icon button, link, and styles them.
    void Attach(QWidget* owner);

    CRichStatic* Title = nullptr;
    CFlatButton* FlatButton1 = nullptr;
    CFlatButton* FlatButton2 = nullptr;
    CRichIconButton* IconButton = nullptr;
    CHtmlButton* Link = nullptr;

private:
    std::unique_ptr<CHtmlButtonStyle> linkStyle_;
};

} // namespace UILib
