/*
 * Checks both arguments while the members are initialized, because const members cannot be set
 * afterwards; dirName is declared first, so a bad name is reported before a null file system.
 */
#include "filebrowser/CDirectoryLocation.h"

#include "base/Exception.h"

#include <utility>

namespace {

Base::String CheckedName(Base::String name) {
    if (name.IsNullOrEmpty())
        Base::Throw<Base::ArgumentNullException>(u"Argument dirName is NULL or empty");
    return name;
}

ZelvioLib::IFileSystem* CheckedFileSystem(ZelvioLib::IFileSystem* fileSystem) {
    if (fileSystem == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument fileSystem is NULL");
    return fileSystem;
}

} // namespace

CDirectoryLocation::CDirectoryLocation(Base::String dirName_, ZelvioLib::IFileSystem* fileSystem_)
    : dirName(CheckedName(std::move(dirName_))), fileSystem(CheckedFileSystem(fileSystem_)) {}
