/*
 * Loads the notice text and shows it in a modal box, so Show returns only once the user has closed
 * it.
 */
#include "uilib/HelpNotice.h"

#include "platform/Util.h"
#include "uilib/MessageBox.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/UiStrings.h"

namespace UILib {

void CHelpNotice::Show(QWidget* parent) {
    const Base::String text = Platform::CUtil::LoadString(Strings::IDS_NO_HELP);
    // The null caption makes the box use the application's name.
    CMessageBox box(parent, text.c_str(), nullptr, MB_OK | MB_ICONINFORMATION, 0);
    box.DoModal();
}

} // namespace UILib
