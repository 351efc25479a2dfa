#pragma once
// The maker's web pages that Holvane's links open.
#include "base/String.h"

// The addresses come from the machine hive ("HKLM\Software\Vantrel\Quolvex"), where
// the installation writes them; this program never writes them. A link whose address
// is unset tells the user so instead of opening anything.
class CWebAddresses {
public:
    static constexpr const char16_t* CableInformation = u"CableInformationUrl";
    static constexpr const char16_t* CableDriver = u"CableDriverUrl";
    static constexpr const char16_t* Download = u"DownloadUrl";

    // The value's address; null when it is unset or not an http or https address.
    static Base::String Read(const char16_t* valueName);
    // Opens the value's address with the desktop's handler; without an address, says
    // that none is configured. 1 when the page was handed to the desktop.
    static int Open(const char16_t* valueName);
};
