/*
 * Closes the key before the unload, which goes by name.
 */
#include "platform/MappedRegistryKey.h"

#include "platform/Registry.h"

namespace Platform {

CMappedRegistryKey::~CMappedRegistryKey() {
    CloseHandle();
    CRegistry::UnloadKey(get_Name());
}

} // namespace Platform
