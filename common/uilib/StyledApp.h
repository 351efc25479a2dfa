#pragma once
#include "base/WinTypes.h"

#include <QApplication>

namespace UILib {

// The application base: every message box of the program is the toolkit's own, with
// the application's name as caption, and the style is CDevicePixelFrameStyle around
// the platform's.
class CStyledApp : public QApplication {
public:
    CStyledApp(int& argc, char** argv);

    // Shows prompt in a CMessageBox over the active window and returns the pressed
    // button's id. A type without icon bits gets the exclamation icon for MB_OK and
    // MB_OKCANCEL and the question icon for MB_YESNO and MB_YESNOCANCEL.
    virtual int DoMessageBox(const char16_t* prompt, UINT type, UINT promptId);

    // The icon a type gets when it names none.
    static UINT WithDefaultIcon(UINT type);
};

// Shows a message box through the running CStyledApp (a plain CMessageBox when the
// application is not one): the text itself, or a string-table entry by id.
int AfxMessageBox(const char16_t* text, UINT type = 0, UINT helpId = 0);
int AfxMessageBox(UINT promptId, UINT type = 0, UINT helpId = static_cast<UINT>(-1));

} // namespace UILib
