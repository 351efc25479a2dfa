/*
 * Decodes the bit fields of a message box type: bits 0 to 3 pick a row of buttons with its default
 * and cancel ids, bits 8 to 11 may then move the default, and bits 4 to 7 pick an icon. Both
 * functions are lookups on the type alone and keep no state.
 */
#include "uilib/MessageBoxButtons.h"

#include "uilib/MessageBoxTypes.h"
#include "uilib/SystemIcon.h"
#include "uilib/UiStrings.h"

namespace UILib {

MessageBoxButtons MessageBoxButtons::ForType(UINT type) {
    using namespace Strings;
    const Button ok{IDOK, IDS_OK}, cancel{IDCANCEL, IDS_CANCEL}, abort{IDABORT, IDS_ABORT}, retry{IDRETRY, IDS_RETRY},
        ignore{IDIGNORE, IDS_IGNORE}, yes{IDYES, IDS_YES}, no{IDNO, IDS_NO}, tryAgain{IDTRYAGAIN, IDS_TRY_AGAIN},
        cont{IDCONTINUE, IDS_CONTINUE};
    MessageBoxButtons set;
    switch (type & MB_TYPEMASK) {
    case MB_OK: set = {{ok}, IDOK, IDOK}; break;
    case MB_OKCANCEL: set = {{ok, cancel}, IDOK, IDCANCEL}; break;
    case MB_ABORTRETRYIGNORE: set = {{abort, retry, ignore}, IDABORT, -1}; break;
    case MB_YESNOCANCEL: set = {{yes, no, cancel}, IDYES, IDCANCEL}; break;
    case MB_YESNO: set = {{yes, no}, IDYES, -1}; break;
    case MB_RETRYCANCEL: set = {{retry, cancel}, IDRETRY, IDCANCEL}; break;
    case MB_CANCELTRYCONTINUE: set = {{cancel, tryAgain, cont}, IDCANCEL, IDCANCEL}; break;
    // An unlisted value such as 0x7 leaves the row empty and both ids at -1.
    default: break;
    }
    // MB_DEFBUTTON3 (0x200) gives index 2: with MB_YESNOCANCEL the default becomes IDCANCEL, with
    // MB_YESNO the size test fails and IDYES stays.
    const std::size_t defaultIndex = (type & MB_DEFMASK) >> 8;
    if (defaultIndex >= 1 && defaultIndex <= 3 && defaultIndex < set.Buttons.size())
        set.DefaultId = set.Buttons[defaultIndex].Id;
    return set;
}

int MessageBoxButtons::IconForType(UINT type) {
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return CSystemIcon::Hand;
    case MB_ICONQUESTION: return CSystemIcon::Question;
    case MB_ICONEXCLAMATION: return CSystemIcon::Exclamation;
    case MB_ICONASTERISK: return CSystemIcon::Asterisk;
    default: return 0;
    }
}

} // namespace UILib
