/*
 * Funnels both AfxMessageBox overloads through ShowBox into the running application's virtual
 * DoMessageBox, so one override there changes every box opened this way. When the application
 * object is no CStyledApp, ShowBox builds the box itself and the type goes in without a default
 * icon.
 */
#include "uilib/StyledApp.h"

#include "platform/Util.h"
#include "uilib/DevicePixelFrameStyle.h"
#include "uilib/MessageBox.h"
#include "uilib/MessageBoxTypes.h"

namespace UILib {
namespace {

int ShowBox(const char16_t* prompt, UINT type, UINT helpId) {
    if (auto* app = dynamic_cast<CStyledApp*>(QCoreApplication::instance()))
        return app->DoMessageBox(prompt, type, helpId);
    CMessageBox box(QApplication::activeWindow(), prompt, nullptr, type, helpId);
    return box.DoModal();
}

} // namespace

CStyledApp::CStyledApp(int& argc, char** argv) : QApplication(argc, argv) { CDevicePixelFrameStyle::Install(); }

UINT CStyledApp::WithDefaultIcon(UINT type) {
    // The icon bits form one code, not separate flags, so adding an icon to one already present
    // could name a third. MB_YESNO (4) becomes 0x24.
    if ((type & MB_ICONMASK) != 0)
        return type;
    switch (type & MB_TYPEMASK) {
    case MB_OK:
    case MB_OKCANCEL: return type | MB_ICONEXCLAMATION;
    case MB_YESNO:
    case MB_YESNOCANCEL: return type | MB_ICONQUESTION;
    default: return type;
    }
}

int CStyledApp::DoMessageBox(const char16_t* prompt, UINT type, UINT promptId) {
    CMessageBox box(QApplication::activeWindow(), prompt, nullptr, WithDefaultIcon(type), promptId);
    return box.DoModal();
}

int AfxMessageBox(const char16_t* text, UINT type, UINT helpId) { return ShowBox(text, type, helpId); }

int AfxMessageBox(UINT promptId, UINT type, UINT helpId) {
    const Base::String text = Platform::CUtil::LoadString(promptId);
    // The default help id of -1 stands for the prompt's own id.
    return ShowBox(text.c_str(), type, helpId == static_cast<UINT>(-1) ? promptId : helpId);
}

} // namespace UILib
