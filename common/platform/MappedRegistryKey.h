#pragma once
// A key over a hive file loaded for the occasion: when the last reference goes, the
// key is closed and the hive unloaded.
#include "platform/RegistryKey.h"

namespace Platform {

class CMappedRegistryKey : public CRegistryKey {
public:
    CMappedRegistryKey(HKEY key, const char16_t* keyName) : CRegistryKey(key, keyName) {}
    // Closes the handle, then unloads the hive named by Name.
    ~CMappedRegistryKey() override;
};

} // namespace Platform
