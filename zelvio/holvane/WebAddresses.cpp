/*
 * Looks up a link's address in the registry and passes it to the desktop. Open gets its address
 * through Read, so the scheme check there stands before each launch.
 */
#include "holvane/WebAddresses.h"

#include "platform/Registry.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/QtText.h"
#include "uilib/StyledApp.h"
#include "zelvio/UiState.h"

#include <QDesktopServices>
#include <QUrl>

Base::String CWebAddresses::Read(const char16_t* valueName) {
    const Base::String address = Platform::CRegistry::GetString(CUiState::MachineKey, valueName);
    if (address.IsNullOrEmpty())
        return Base::String::Null();
    // Only web pages: the desktop's handler would open any file or program it is given.
    const QUrl url(UILib::ToQString(address), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https")))
        return Base::String::Null();
    return address;
}

int CWebAddresses::Open(const char16_t* valueName) {
    const Base::String address = Read(valueName);
    if (address.IsNullOrEmpty()) {
        UILib::AfxMessageBox(u"No web address is configured for this link.", UILib::MB_OK | UILib::MB_ICONINFORMATION);
        return 0;
    }
    // Parsed in the same strict mode as in Read, so what opens is what was checked.
    return QDesktopServices::openUrl(QUrl(UILib::ToQString(address), QUrl::StrictMode)) ? 1 : 0;
}
