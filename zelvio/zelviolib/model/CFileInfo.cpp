/*
 * Builds an immutable directory entry from the caller's values, refusing a null name.
 */
#include "zelviolib/model/CFileInfo.h"

#include "base/Exception.h"

namespace ZelvioLib {

namespace {
// Runs inside the initialiser list, so the check comes before Name is constructed from the
// pointer.
const char16_t* CheckedName(const char16_t* name) {
    if (name == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument name is NULL");
    return name;
}
} // namespace

CFileInfo::CFileInfo(const char16_t* name, ULONGLONG size, FILETIME lastWriteTime, FILETIME lastAccessTime,
                     FILETIME creationTime, DWORD attributes)
    : Name(CheckedName(name)), Size(size), LastWriteTime(lastWriteTime), LastAccessTime(lastAccessTime),
      CreationTime(creationTime), Attributes(attributes) {}

} // namespace ZelvioLib
