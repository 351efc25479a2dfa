/*
 * Wraps one store handle in an object that callers can use without result codes. Each method hands
 * the handle to CRegistryStore and turns the answer into a smart pointer, a list, or 1 or 0.
 * Opening and creating share Child, while the typed getters and setters go through GetValue and
 * SetValue. Nothing read from the registry is cached, so each call asks the store again.
 */
#include "platform/RegistryKey.h"

#include "base/Exception.h"
#include "platform/RegistryStore.h"

#include <vector>

namespace Platform {
namespace {

void CheckSubKeyName(const char16_t* subKeyName) {
    if (subKeyName == nullptr) Base::Throw<Base::ArgumentNullException>(u"SubKeyName is NULL");
}

Base::SmartPtr<Base::List<Base::String>> ToList(const std::vector<Base::String>& names) {
    auto list = Base::MakeSmart<Base::List<Base::String>>();
    for (const auto& name : names) list->Add(name);
    return list;
}

} // namespace

CRegistryKey::CRegistryKey(HKEY key, const char16_t* keyName) {
    // Both checks come before key_ is set. If one throws, no destructor runs and the handle still
    // belongs to the caller.
    if (key == 0) Base::Throw<Base::ArgumentNullException>(u"hKey is NULL");
    if (keyName == nullptr) Base::Throw<Base::ArgumentNullException>(u"keyName is NULL");
    key_ = key;
    name_ = keyName;
}

CRegistryKey::~CRegistryKey() { CloseHandle(); }

void CRegistryKey::CloseHandle() {
    if (key_ != 0) CRegistryStore::CloseKey(key_);
    // Zero marks the handle as closed, so the destructor can call this again after a derived class
    // has done so. The store never gives out handle 0 and answers ERROR_INVALID_HANDLE for it.
    key_ = 0;
}

Base::SmartPtr<CRegistryKey> CRegistryKey::Child(const char16_t* subKeyName, REGSAM access, bool create) {
    CheckSubKeyName(subKeyName);
    HKEY child = 0;
    DWORD r = create ? CRegistryStore::CreateKey(key_, subKeyName, access, child)
                     : CRegistryStore::OpenKey(key_, subKeyName, access, child);
    if (r != ERROR_SUCCESS) return nullptr;
    // The new object now owns child. With this name "A" and subKeyName "B\C" the child is named
    // "A\B\C".
    return Base::MakeSmart<CRegistryKey>(child, Base::String::Concat(3, name_.c_str(), u"\\", subKeyName).c_str());
}

Base::SmartPtr<CRegistryKey> CRegistryKey::OpenSubKey(const char16_t* subKeyName, REGSAM access) {
    return Child(subKeyName, access, false);
}

Base::SmartPtr<CRegistryKey> CRegistryKey::CreateSubKey(const char16_t* subKeyName, REGSAM access) {
    return Child(subKeyName, access, true);
}

int CRegistryKey::DeleteSubKey(const char16_t* subKeyName) {
    CheckSubKeyName(subKeyName);
    return CRegistryStore::DeleteTree(key_, subKeyName) == ERROR_SUCCESS ? 1 : 0;
}

Base::SmartPtr<Base::List<Base::String>> CRegistryKey::GetSubKeyNames() {
    std::vector<Base::String> names;
    CRegistryStore::EnumKeys(key_, names);
    return ToList(names);
}

Base::SmartPtr<Base::List<Base::String>> CRegistryKey::GetValueNames() {
    std::vector<Base::String> names;
    CRegistryStore::EnumValues(key_, names);
    return ToList(names);
}

Base::SmartPtr<Base::List<Base::SmartPtr<CRegistryKey>>> CRegistryKey::GetSubKeys() {
    auto keys = Base::MakeSmart<Base::List<Base::SmartPtr<CRegistryKey>>>();
    std::vector<Base::String> names;
    CRegistryStore::EnumKeys(key_, names);
    // Another thread or process may delete a sub-key between the listing and its opening;
    // OpenSubKey then returns null and the name is skipped.
    for (const auto& name : names)
        if (auto key = OpenSubKey(name)) keys->Add(key);
    return keys;
}

Base::SmartPtr<Base::List<Base::SmartPtr<CRegistryValue>>> CRegistryKey::GetValues() {
    auto values = Base::MakeSmart<Base::List<Base::SmartPtr<CRegistryValue>>>();
    std::vector<Base::String> names;
    CRegistryStore::EnumValues(key_, names);
    // A value without bytes is listed by GetValueNames but missing here, because GetValue returns
    // null for it.
    for (const auto& name : names)
        if (auto value = GetValue(name)) values->Add(value);
    return values;
}

Base::SmartPtr<CRegistryValue> CRegistryKey::GetValue(const char16_t* valueName) {
    if (valueName == nullptr) Base::Throw<Base::ArgumentNullException>(u"ValueName is NULL");
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    // Empty data must stop here: data() of an empty vector may be null, and the CRegistryValue
    // constructor throws on a null buffer.
    if (CRegistryStore::QueryValue(key_, valueName, type, data) != ERROR_SUCCESS || data.empty()) return nullptr;
    return Base::MakeSmart<CRegistryValue>(valueName, type, data.data(), static_cast<DWORD>(data.size()));
}

int CRegistryKey::GetStringValue(const char16_t* valueName, Base::String& out) {
    auto value = GetValue(valueName);
    // The type is tested first because get_StringData throws for other types, and a registry value
    // of the wrong type must give 0, not an exception.
    if (!value || (value->get_Type() != REG_SZ && value->get_Type() != REG_EXPAND_SZ)) return 0;
    out = value->get_StringData();
    return 1;
}

int CRegistryKey::GetDwordValue(const char16_t* valueName, DWORD& out) {
    auto value = GetValue(valueName);
    if (!value || value->get_Type() != REG_DWORD) return 0;
    out = value->get_DwordData();
    return 1;
}

int CRegistryKey::SetValue(CRegistryValue* value) {
    if (value == nullptr) Base::Throw<Base::ArgumentNullException>(u"Value is NULL");
    DWORD r = CRegistryStore::SetValue(key_, value->get_Name(), value->get_Type(), value->get_Data(), value->get_Size());
    return r == ERROR_SUCCESS ? 1 : 0;
}

int CRegistryKey::SetStringValue(const char16_t* valueName, const char16_t* value) {
    if (value == nullptr) Base::Throw<Base::ArgumentNullException>(u"value is NULL");
    // A null valueName throws in this constructor, before the store is called. An empty text is
    // stored as its two-byte NUL, so it reads back as an empty text and not as null.
    auto entry = Base::MakeSmart<CRegistryValue>(valueName, Base::String(value));
    return SetValue(entry);
}

int CRegistryKey::SetDwordValue(const char16_t* valueName, DWORD value) {
    auto entry = Base::MakeSmart<CRegistryValue>(valueName, value);
    return SetValue(entry);
}

} // namespace Platform
