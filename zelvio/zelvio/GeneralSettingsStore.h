#pragma once
// The program's general settings: its warning switches and the share page.
#include "base/Object.h"

// Four switches, each on (1) until the user's registry says otherwise, kept as DWORD
// values of the same name under "HKCU\Software\Vantrel\Quolvex\General Settings".
// UI thread only.
class CGeneralSettingsStore : public virtual Base::Object {
public:
    static constexpr const char16_t* KeyName = u"HKCU\\Software\\Vantrel\\Quolvex\\General Settings";

    // Show the notice before the file browser opens.
    int WarnDragDrop = 1;
    int WarnShowHiddenFiles = 1;
    int WarnShowSystemFiles = 1;
    // Open the share page in the browser when the program ends after a synchronisation.
    int OpenSharePage = 1;

    // Reads the values in the order above; the first one that cannot be read ends the
    // reading, so the later switches keep what they had. A missing key changes nothing.
    void Load();
    // Writes the values in the same order, creating the key; the first failed write
    // ends the writing. 1 when all were written.
    int Save();

private:
    struct Field {
        const char16_t* name;
        int CGeneralSettingsStore::*value;
    };
    static const Field Fields[4];
};
