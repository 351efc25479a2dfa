#pragma once
// The process's view of the registry: key handles, the four roots and the hives
// behind them. Every call returns a Win32 result code and never throws.
//
// Roots:
//   HKEY_CURRENT_USER   the user's hive, "registry.db" in $VANTREL_HKCU_DIR, else in
//                       $XDG_CONFIG_HOME/vantrel (~/.config/vantrel)
//   HKEY_LOCAL_MACHINE  the machine's hive, "registry.db" in $VANTREL_HKLM_DIR, else in
//                       /var/lib/vantrel
//   HKEY_CLASSES_ROOT   always empty; nothing can be created under it
//   HKEY_USERS          only the hives loaded with LoadHive
// The environment is read whenever a root is used, so a changed variable takes effect
// for keys opened afterwards. A hive file is created by the first change made to it.
//
// Key and value names are case-insensitive and keep their case; each component of a
// key path (separated by '\') and each value name has 1 to 255 code units (a value
// name may also be empty: the key's default value). Sub-key names enumerate sorted
// without regard to case, value names in the order the values were first written.
//
// A handle carries the access it was opened with: setting a value needs
// KEY_SET_VALUE, creating a missing sub-key needs KEY_CREATE_SUB_KEY on the parent,
// and any write access on a hive that cannot be written gives ERROR_ACCESS_DENIED.
// Thread-safe: calls on one hive take turns (each hive has its own lock, so work on one
// hive never holds up another); other processes sharing a hive file are serialised by
// the database, and a hive another process keeps busy is waited for up to its busy
// time-out.
#include "base/String.h"
#include "platform/RegistryDefs.h"

#include <string>
#include <vector>

namespace Platform {

class CRegistryStore {
public:
    // An empty or null subKey opens (a new handle to) the key itself.
    static DWORD OpenKey(HKEY parent, const char16_t* subKey, REGSAM access, HKEY& result);
    // Opens the key, creating every missing level.
    static DWORD CreateKey(HKEY parent, const char16_t* subKey, REGSAM access, HKEY& result);
    // Predefined roots are never closed; closing them succeeds.
    static DWORD CloseKey(HKEY key);

    static DWORD EnumKeys(HKEY key, std::vector<Base::String>& names);
    static DWORD EnumValues(HKEY key, std::vector<Base::String>& names);
    // A null name is the default value. ERROR_FILE_NOT_FOUND when there is no such value.
    static DWORD QueryValue(HKEY key, const char16_t* name, DWORD& type, std::vector<BYTE>& data);
    static DWORD SetValue(HKEY key, const char16_t* name, DWORD type, const BYTE* data, DWORD size);
    // Deletes the named sub-key and everything below it in one transaction; an empty
    // or null name is ERROR_BADKEY. Open handles to deleted keys get ERROR_KEY_DELETED.
    static DWORD DeleteTree(HKEY parent, const char16_t* subKey);

    // Attaches an existing hive file as the key `name` directly below HKEY_USERS or
    // HKEY_LOCAL_MACHINE, until UnloadHive.
    static DWORD LoadHive(HKEY root, const char16_t* name, const char16_t* hiveFile);
    static DWORD UnloadHive(HKEY root, const char16_t* name);

    // The database files behind HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE (UTF-8); empty
    // when no home folder is known.
    static std::string UserHivePath();
    static std::string MachineHivePath();
};

} // namespace Platform
