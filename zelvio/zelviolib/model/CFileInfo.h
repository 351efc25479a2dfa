#pragma once
#include "base/Object.h"
#include "base/String.h"
#include "base/WinTypes.h"

namespace ZelvioLib {

// One directory entry as the file systems list it: its name without a path, its
// size in bytes, its three times and its attribute word (FileSystemDefs.h; 0x10
// marks a folder). Immutable; the field order is the order of the constructor and
// of the wire form.
class CFileInfo : public virtual Base::Object {
public:
    // A null name throws ArgumentNullException "Argument name is NULL".
    CFileInfo(const char16_t* name, ULONGLONG size, FILETIME lastWriteTime, FILETIME lastAccessTime,
              FILETIME creationTime, DWORD attributes);
    ~CFileInfo() override = default;

    const Base::String& get_Name() const { return Name; }
    ULONGLONG get_Size() const { return Size; }
    FILETIME get_LastWriteTime() const { return LastWriteTime; }
    FILETIME get_LastAccessTime() const { return LastAccessTime; }
    FILETIME get_CreationTime() const { return CreationTime; }
    DWORD get_Attributes() const { return Attributes; }

private:
    const Base::String Name;
    const ULONGLONG Size;
    const FILETIME LastWriteTime;
    const FILETIME LastAccessTime;
    const FILETIME CreationTime;
    const DWORD Attributes;
};

} // namespace ZelvioLib
