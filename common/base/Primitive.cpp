#include "base/Primitive.h"

#include <string>

namespace Base {

template <>
void WritePrimitive<String>(Stream* s, String value) {
    if (s == nullptr)
        Throw<ArgumentNullException>(u"Argument s is NULL");
    if (value.IsNull()) {
        WritePrimitive<DWORD>(s, 0);
        return;
    }
    // The terminating NUL goes with the text; the buffer keeps one after the last unit.
    DWORD count = 2 * static_cast<DWORD>(value.get_Length()) + 2;
    WritePrimitive<DWORD>(s, count);
    s->Write(reinterpret_cast<const unsigned char*>(value.c_str()), count);
}

template <>
void ReadPrimitive<String>(Stream* s, String& value) {
    if (s == nullptr)
        Throw<ArgumentNullException>(u"Argument s is NULL");
    DWORD count = 0;
    ReadPrimitive(s, count);
    if (count == 0) {
        value = String::Null();
        return;
    }
    // The count comes from the peer: nothing is allocated for bytes that are not there.
    if (count > INT32_MAX || count % 2 != 0 || static_cast<INT64>(count) > s->get_BytesLeft())
        Throw<IOException>(u"ReadPrimitive failed");
    std::u16string text(count / 2, u'\0');
    if (s->Read(reinterpret_cast<unsigned char*>(text.data()), count) != static_cast<int>(count))
        Throw<IOException>(u"ReadPrimitive failed");
    value = text.c_str();
}

} // namespace Base
