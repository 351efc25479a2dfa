#pragma once
// One registry value: name, type and the raw bytes exactly as stored.
#include "base/Object.h"
#include "base/String.h"
#include "platform/RegistryDefs.h"

namespace Platform {

// The data buffer is always Size + 2 bytes, the last two zero, so string data reads
// as terminated text even when it was stored without its NUL. A value never changes
// after construction and is detached from the key it came from.
class CRegistryValue : public virtual Base::Object {
public:
    // A zeroed buffer of size + 2 bytes for the taking constructor (free with delete[]
    // if it is not handed over). A size of 0 throws ArgumentOutOfRangeException.
    static BYTE* AllocateBuffer(DWORD size);

    // Copies size bytes of data. Null name or null data throws ArgumentNullException.
    CRegistryValue(const char16_t* name, DWORD type, const BYTE* data, DWORD size);
    // Takes over data (from AllocateBuffer) without copying; the int has no effect.
    // Null data with a non-zero size throws ArgumentNullException.
    CRegistryValue(const char16_t* name, DWORD type, BYTE* data, DWORD size, int);
    // REG_SZ: the text and its terminating NUL (Size = 2 * length + 2).
    CRegistryValue(const char16_t* name, const Base::String& value);
    // REG_DWORD: four bytes.
    CRegistryValue(const char16_t* name, DWORD value);
    ~CRegistryValue() override;
    CRegistryValue(const CRegistryValue&) = delete;
    CRegistryValue& operator=(const CRegistryValue&) = delete;

    // The text up to its first NUL, for REG_SZ and REG_EXPAND_SZ (no expansion);
    // other types throw InvalidOperationException.
    Base::String get_StringData() const;
    // The first four bytes, for REG_DWORD; other types throw InvalidOperationException.
    DWORD get_DwordData() const;

    const Base::String& get_Name() const { return name_; }
    DWORD get_Type() const { return type_; }
    const BYTE* get_Data() const { return data_; }
    DWORD get_Size() const { return size_; }

private:
    void SetName(const char16_t* name);
    void Fill(DWORD type, const void* data, DWORD size);

    Base::String name_;
    DWORD type_ = REG_NONE;
    BYTE* data_ = nullptr;
    DWORD size_ = 0;
};

} // namespace Platform
