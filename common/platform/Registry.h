#pragma once
// Registry operations on full key names: a root ("HKLM", "HKCU", "HKCR" or "HKU", in
// any case; the long root names are not accepted), then either nothing or a backslash
// and the sub-key path. Keys opened this way are named with the upper-case short root.
#include "base/SmartPtr.h"
#include "base/String.h"
#include "platform/MappedRegistryKey.h"
#include "platform/RegistryKey.h"

namespace Platform {

class CRegistry {
public:
    // 1 when keyName starts with a root as above; subKey is the text after the first
    // backslash (empty for a bare root). 0 for any other text.
    static int ParseFullKeyName(const char16_t* keyName, HKEY& root, Base::String& rootName, Base::String& subKey);

    // The key for reading; a bare root gives the root key itself. Null when the name
    // does not parse or the key cannot be opened.
    static Base::SmartPtr<CRegistryKey> OpenKey(const char16_t* keyName, REGSAM access = KEY_READ);
    // As OpenKey, with all access and every missing level created.
    static Base::SmartPtr<CRegistryKey> CreateKey(const char16_t* keyName, REGSAM access = KEY_ALL_ACCESS);

    // The text of a REG_SZ or REG_EXPAND_SZ value; the null string in every other case.
    static Base::String GetString(const char16_t* keyName, const char16_t* valueName);
    // 1 and out set for a REG_DWORD value; 0 otherwise, out unchanged.
    static int GetDWORD(const char16_t* keyName, const char16_t* valueName, DWORD& out);

    // Loads hiveFileName as keyName, which must be directly below "HKLM" or "HKU",
    // and opens it; the hive stays loaded as long as the returned key lives. Null when
    // the name is not acceptable or the file is not a hive.
    static Base::SmartPtr<CMappedRegistryKey> LoadKey(const char16_t* keyName, const char16_t* hiveFileName);
    // 1 when the hive loaded as keyName (below "HKLM" or "HKU") was unloaded, else 0.
    static int UnloadKey(const char16_t* keyName);
};

} // namespace Platform
