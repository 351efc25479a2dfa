/*
 * Turns full key names into calls on the registry store. ParseFullKeyName splits a name into a
 * predefined root and a sub-key; OpenKey and CreateKey pass through RootThen, which starts at the
 * root key and goes down from there. GetString and GetDWORD build on OpenKey. LoadKey and
 * UnloadKey use ParseHiveName instead, which admits fewer names, and call CRegistryStore directly.
 */
#include "platform/Registry.h"

#include "base/Exception.h"
#include "platform/RegistryStore.h"

namespace Platform {
namespace {

struct RootName {
    const char16_t* text;
    HKEY key;
};

constexpr RootName kRoots[] = {
    {u"HKLM", HKEY_LOCAL_MACHINE},
    {u"HKCU", HKEY_CURRENT_USER},
    {u"HKCR", HKEY_CLASSES_ROOT},
    {u"HKU", HKEY_USERS},
};

void CheckKeyName(const char16_t* keyName) {
    if (keyName == nullptr) Base::Throw<Base::ArgumentNullException>(u"KeyName is NULL");
}

// A parsed name under HKLM or HKU with a sub-key: the only names hives load as.
bool ParseHiveName(const char16_t* keyName, HKEY& root, Base::String& subKey) {
    Base::String rootName;
    // The root is compared only after a successful parse; a failed one leaves it unset.
    return CRegistry::ParseFullKeyName(keyName, root, rootName, subKey) &&
           (root == HKEY_LOCAL_MACHINE || root == HKEY_USERS) && !subKey.IsNullOrEmpty();
}

template <class Open>
Base::SmartPtr<CRegistryKey> RootThen(const char16_t* keyName, Open open) {
    HKEY root;
    Base::String rootName, subKey;
    if (!CRegistry::ParseFullKeyName(keyName, root, rootName, subKey)) return nullptr;
    // Takes the name from kRoots, not from the caller, so "hklm\Software" starts from a key named
    // "HKLM".
    auto rootKey = Base::MakeSmart<CRegistryKey>(root, rootName.c_str());
    return subKey.IsNullOrEmpty() ? rootKey : open(rootKey, subKey);
}

} // namespace

int CRegistry::ParseFullKeyName(const char16_t* keyName, HKEY& root, Base::String& rootName, Base::String& subKey) {
    CheckKeyName(keyName);
    Base::String name(keyName);
    for (const auto& candidate : kRoots) {
        int length = static_cast<int>(std::char_traits<char16_t>::length(candidate.text));
        if (!name.StartsWith(candidate.text, 1)) continue;
        // A root must be the whole name or be followed by a backslash, so "HKLMX" is refused. For
        // "hku\Abc" the length is 3, the next character is the backslash, and the sub-key is read
        // from index 4: "Abc".
        char16_t next = name.get_Chars(length);
        if (next != 0 && next != u'\\') continue;
        root = candidate.key;
        rootName = candidate.text;
        subKey = next == 0 ? Base::String() : name.Substring(length + 1);
        return 1;
    }
    return 0;
}

Base::SmartPtr<CRegistryKey> CRegistry::OpenKey(const char16_t* keyName, REGSAM access) {
    return RootThen(keyName, [access](auto& rootKey, const Base::String& subKey) {
        return rootKey->OpenSubKey(subKey, access);
    });
}

Base::SmartPtr<CRegistryKey> CRegistry::CreateKey(const char16_t* keyName, REGSAM access) {
    return RootThen(keyName, [access](auto& rootKey, const Base::String& subKey) {
        return rootKey->CreateSubKey(subKey, access);
    });
}

Base::String CRegistry::GetString(const char16_t* keyName, const char16_t* valueName) {
    CheckKeyName(keyName);
    if (valueName == nullptr) Base::Throw<Base::ArgumentNullException>(u"ValueName is NULL");
    // Starts as the null string, which is the result when the key does not open.
    Base::String text = Base::String::Null();
    auto key = OpenKey(keyName);
    if (key) key->GetStringValue(valueName, text);
    return text;
}

int CRegistry::GetDWORD(const char16_t* keyName, const char16_t* valueName, DWORD& out) {
    CheckKeyName(keyName);
    auto key = OpenKey(keyName);
    return key ? key->GetDwordValue(valueName, out) : 0;
}

Base::SmartPtr<CMappedRegistryKey> CRegistry::LoadKey(const char16_t* keyName, const char16_t* hiveFileName) {
    if (keyName == nullptr) Base::Throw<Base::ArgumentNullException>(u"Argument KeyName is NULL");
    if (hiveFileName == nullptr) Base::Throw<Base::ArgumentNullException>(u"Argument HiveFileName is NULL");
    HKEY root;
    Base::String subKey;
    if (!ParseHiveName(keyName, root, subKey)) return nullptr;
    if (CRegistryStore::LoadHive(root, subKey, hiveFileName) != ERROR_SUCCESS) return nullptr;
    // A hive file this user cannot write is still loaded, for reading.
    HKEY key = 0;
    // The hive is already loaded at this point. If neither access works, it must be unloaded
    // again, since no returned key would be left to keep track of it.
    if (CRegistryStore::OpenKey(root, subKey, KEY_ALL_ACCESS, key) != ERROR_SUCCESS &&
        CRegistryStore::OpenKey(root, subKey, KEY_READ, key) != ERROR_SUCCESS) {
        CRegistryStore::UnloadHive(root, subKey);
        return nullptr;
    }
    return Base::MakeSmart<CMappedRegistryKey>(key, keyName);
}

int CRegistry::UnloadKey(const char16_t* keyName) {
    CheckKeyName(keyName);
    HKEY root;
    Base::String subKey;
    if (!ParseHiveName(keyName, root, subKey)) return 0;
    return CRegistryStore::UnloadHive(root, subKey) == ERROR_SUCCESS ? 1 : 0;
}

} // namespace Platform
