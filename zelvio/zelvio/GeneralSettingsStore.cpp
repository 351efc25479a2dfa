/*
 * Moves four integer switches between memory and the user's registry, with one table of names and
 * member pointers driving both directions. Load and Save walk that table from the top and stop at
 * the first failure.
 */
#include "zelvio/GeneralSettingsStore.h"

#include "platform/Registry.h"

// The order decides what a partial read gives: if the second value is missing, Load takes the
// first and leaves the last three alone.
const CGeneralSettingsStore::Field CGeneralSettingsStore::Fields[4] = {
    {u"WarnDragDrop", &CGeneralSettingsStore::WarnDragDrop},
    {u"WarnShowHiddenFiles", &CGeneralSettingsStore::WarnShowHiddenFiles},
    {u"WarnShowSystemFiles", &CGeneralSettingsStore::WarnShowSystemFiles},
    {u"OpenSharePage", &CGeneralSettingsStore::OpenSharePage},
};

void CGeneralSettingsStore::Load() {
    Base::SmartPtr<Platform::CRegistryKey> key = Platform::CRegistry::OpenKey(KeyName);
    if (key.IsNull())
        return;
    for (const Field& field : Fields) {
        DWORD value = 0;
        if (!key->GetDwordValue(field.name, value))
            return;
        this->*field.value = static_cast<int>(value);
    }
}

int CGeneralSettingsStore::Save() {
    Base::SmartPtr<Platform::CRegistryKey> key = Platform::CRegistry::CreateKey(KeyName);
    if (key.IsNull())
        return 0;
    for (const Field& field : Fields) {
        if (!key->SetDwordValue(field.name, static_cast<DWORD>(this->*field.value)))
            return 0;
    }
    return 1;
}
