/*
 * Holds one registry value as a name, a type and raw bytes in a heap buffer it owns, and converts
 * them to and from text and numbers. Most constructors copy their input through Fill; one takes
 * over a finished buffer instead.
 */
#include "platform/RegistryValue.h"

#include "base/Exception.h"

#include <cstring>

namespace Platform {
namespace {

// The two extra zero bytes form a UTF-16 NUL behind the data, and give even size 0 a real buffer.
BYTE* ZeroedBuffer(DWORD size) { return new BYTE[static_cast<std::size_t>(size) + 2](); }

} // namespace

BYTE* CRegistryValue::AllocateBuffer(DWORD size) {
    if (size == 0) Base::Throw<Base::ArgumentOutOfRangeException>(u"size == 0");
    return ZeroedBuffer(size);
}

CRegistryValue::CRegistryValue(const char16_t* name, DWORD type, const BYTE* data, DWORD size) {
    SetName(name);
    if (data == nullptr) Base::Throw<Base::ArgumentNullException>(u"buffer is NULL");
    Fill(type, data, size);
}

// Takes ownership of data, which must come from AllocateBuffer to have the two spare bytes and
// suit delete[]. If this throws, the caller still owns it.
CRegistryValue::CRegistryValue(const char16_t* name, DWORD type, BYTE* data, DWORD size, int) {
    if (size != 0 && data == nullptr) Base::Throw<Base::ArgumentNullException>(u"buffer is NULL");
    SetName(name);
    type_ = type;
    data_ = data ? data : ZeroedBuffer(0);
    size_ = size;
}

CRegistryValue::CRegistryValue(const char16_t* name, const Base::String& value) {
    SetName(name);
    if (value.IsNull()) Base::Throw<Base::ArgumentNullException>(u"value is NULL");
    // The terminating NUL is stored too: "ab" takes 2 * 2 + 2 = 6 bytes.
    Fill(REG_SZ, value.c_str(), static_cast<DWORD>(value.get_Length()) * 2 + 2);
}

CRegistryValue::CRegistryValue(const char16_t* name, DWORD value) {
    SetName(name);
    Fill(REG_DWORD, &value, sizeof value);
}

CRegistryValue::~CRegistryValue() { delete[] data_; }

void CRegistryValue::SetName(const char16_t* name) {
    if (name == nullptr) Base::Throw<Base::ArgumentNullException>(u"name is NULL");
    name_ = name;
}

void CRegistryValue::Fill(DWORD type, const void* data, DWORD size) {
    type_ = type;
    // An earlier buffer is not released, so only constructors may call Fill.
    data_ = ZeroedBuffer(size);
    if (size) std::memcpy(data_, data, size);
    size_ = size;
}

Base::String CRegistryValue::get_StringData() const {
    if (type_ != REG_SZ && type_ != REG_EXPAND_SZ)
        Base::Throw<Base::InvalidOperationException>(u"Registry data type is not REG_SZ or REG_EXPAND_SZ");
    // The buffer's two trailing zero bytes end the text when the data has no NUL.
    std::size_t units = (static_cast<std::size_t>(size_) + 2) / 2;
    std::u16string text;
    // With size 5 the loop reads at most (5 + 2) / 2 = 3 units, 6 of the 7 bytes allocated; the
    // last data byte is paired with a zero.
    for (std::size_t i = 0; i < units; ++i) {
        char16_t unit;
        std::memcpy(&unit, data_ + 2 * i, sizeof unit);
        if (unit == 0) break;
        text += unit;
    }
    return Base::String::FromUtf16(text);
}

DWORD CRegistryValue::get_DwordData() const {
    if (type_ != REG_DWORD) Base::Throw<Base::InvalidOperationException>(u"Registry data type is not REG_DWORD");
    DWORD value = 0;
    // Data shorter than four bytes leaves the rest zero; longer data is cut off.
    std::memcpy(&value, data_, size_ < sizeof value ? size_ : sizeof value);
    return value;
}

} // namespace Platform
