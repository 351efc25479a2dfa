#include "zelviolib/remote/CRemoteFileSystemWire.h"

#include "base/Exception.h"
#include "base/Primitive.h"
#include "zelviolib/model/CFileInfo.h"

namespace ZelvioLib {

void WriteFileInfo(Base::Stream* s, Base::SmartPtr<CFileInfo> info) {
    if (s == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument s is NULL");
    Base::WritePrimitive(s, info->get_Name());
    Base::WritePrimitive<ULONGLONG>(s, info->get_Size());
    Base::WritePrimitive(s, info->get_LastWriteTime());
    Base::WritePrimitive(s, info->get_LastAccessTime());
    Base::WritePrimitive(s, info->get_CreationTime());
    Base::WritePrimitive<DWORD>(s, info->get_Attributes());
}

Base::SmartPtr<CFileInfo> ReadFileInfo(Base::Stream* s) {
    const Base::String name = CRemoteFileSystemWire::ReadText(s);
    ULONGLONG size = 0;
    FILETIME lastWrite{};
    FILETIME lastAccess{};
    FILETIME creation{};
    DWORD attributes = 0;
    Base::ReadPrimitive(s, size);
    Base::ReadPrimitive(s, lastWrite);
    Base::ReadPrimitive(s, lastAccess);
    Base::ReadPrimitive(s, creation);
    Base::ReadPrimitive(s, attributes);
    auto info = Base::MakeSmart<CFileInfo>(name.c_str(), size, lastWrite, lastAccess, creation, attributes);
    // Callers join entry names to folder paths: a name that climbs or descends would
    // make them act on another place than the one listed.
    if (!CRemoteFileSystemWire::IsSingleName(name))
        Base::Throw<Base::IOException>(u"Invalid entry name");
    return info;
}

Base::String CRemoteFileSystemWire::ReadText(Base::Stream* s) {
    if (s == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument s is NULL");
    const INT64 start = s->get_Position();
    Base::String text;
    Base::ReadPrimitive(s, text);
    // The reader stops the text at its first NUL; anything but the closing NUL after
    // it means the count covered more than the text.
    const INT64 consumed = s->get_Position() - start - 4;
    if (!text.IsNull() && consumed != 2 * static_cast<INT64>(text.get_Length()) + 2)
        Base::Throw<Base::IOException>(u"ReadPrimitive failed");
    return text;
}

DWORD CRemoteFileSystemWire::ReadCount(Base::Stream* s, unsigned itemBytes) {
    DWORD count = 0;
    Base::ReadPrimitive(s, count);
    if (static_cast<INT64>(count) * itemBytes > s->get_BytesLeft())
        Base::Throw<Base::IOException>(u"ReadPrimitive failed");
    return count;
}

bool CRemoteFileSystemWire::IsSingleName(const Base::String& name) {
    if (name.IsNullOrEmpty() || name == u"." || name == u"..")
        return false;
    for (char16_t c : name.View())
        if (c == u'/' || c == u'\0')
            return false;
    return true;
}

} // namespace ZelvioLib
