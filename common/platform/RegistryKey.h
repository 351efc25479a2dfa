#pragma once
// One open registry key. Registry failures come back as null or 0, never as
// exceptions; only null arguments throw (ArgumentNullException).
#include "base/List.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "platform/RegistryDefs.h"
#include "platform/RegistryValue.h"

namespace Platform {

class CRegistryKey : public virtual Base::Object {
public:
    // Takes ownership of key; closes it when destroyed. A zero handle or a null name throws.
    CRegistryKey(HKEY key, const char16_t* keyName);
    ~CRegistryKey() override;
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    // The sub-key below this one, read access; null when it cannot be opened. The new
    // key's Name is this Name, a backslash and subKeyName.
    Base::SmartPtr<CRegistryKey> OpenSubKey(const char16_t* subKeyName, REGSAM access = KEY_READ);
    // Opens the sub-key with all access, creating every missing level; null on failure.
    Base::SmartPtr<CRegistryKey> CreateSubKey(const char16_t* subKeyName, REGSAM access = KEY_ALL_ACCESS);
    // Deletes the sub-key and everything below it, all or nothing. 1 on success; 0 on
    // failure, and always for an empty name (the key itself is never deleted this way).
    int DeleteSubKey(const char16_t* subKeyName);

    // Sub-key names sorted without regard to case; value names in the order written.
    Base::SmartPtr<Base::List<Base::String>> GetSubKeyNames();
    Base::SmartPtr<Base::List<Base::String>> GetValueNames();
    // Each sub-key opened for reading; those that cannot be opened are left out.
    Base::SmartPtr<Base::List<Base::SmartPtr<CRegistryKey>>> GetSubKeys();
    // Each value; those that read as null are left out.
    Base::SmartPtr<Base::List<Base::SmartPtr<CRegistryValue>>> GetValues();

    // Null when the value is absent, holds no bytes or cannot be read.
    Base::SmartPtr<CRegistryValue> GetValue(const char16_t* valueName);
    // 1 and out set for a REG_SZ or REG_EXPAND_SZ value; else 0 and out unchanged.
    int GetStringValue(const char16_t* valueName, Base::String& out);
    // 1 and out set for a REG_DWORD value; else 0 and out unchanged.
    int GetDwordValue(const char16_t* valueName, DWORD& out);
    // 1 when written, else 0 (for instance on a key opened for reading).
    int SetValue(CRegistryValue* value);
    int SetStringValue(const char16_t* valueName, const char16_t* value);
    int SetDwordValue(const char16_t* valueName, DWORD value);

    HKEY get_Handle() const { return key_; }
    const Base::String& get_Name() const { return name_; }

protected:
    void CloseHandle();

private:
    Base::SmartPtr<CRegistryKey> Child(const char16_t* subKeyName, REGSAM access, bool create);

    HKEY key_ = 0;
    Base::String name_;
};

} // namespace Platform
