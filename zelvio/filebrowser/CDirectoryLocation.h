#pragma once
#include "base/Object.h"
#include "base/String.h"

namespace ZelvioLib {
class IFileSystem;
}

// The destination folder of a user file operation and the file system it lies on
// (not owned).
class CDirectoryLocation : public virtual Base::Object {
public:
    // A null or empty dirName throws ArgumentNullException "Argument dirName is NULL or
    // empty", then a null file system "Argument fileSystem is NULL".
    CDirectoryLocation(Base::String dirName, ZelvioLib::IFileSystem* fileSystem);

    const Base::String& get_DirName() const { return dirName; }

    const Base::String dirName;
    ZelvioLib::IFileSystem* const fileSystem;

protected:
    ~CDirectoryLocation() override = default;
};
