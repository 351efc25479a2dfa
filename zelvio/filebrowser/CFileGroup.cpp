/*
 * Rejects null arguments while the members are initialized; that happens in their declaration
 * order, which decides whose message is thrown when several are null.
 */
#include "filebrowser/CFileGroup.h"

#include "base/Exception.h"

namespace {

template <class T>
T Checked(T value, const char16_t* message) {
    if (!value)
        Base::Throw<Base::ArgumentNullException>(message);
    return value;
}

} // namespace

CFileGroup::CFileGroup(Base::SmartPtr<PathList> fileNames_, Base::SmartPtr<PathList> dirNames_,
                       ZelvioLib::IFileSystem* fileSystem_)
    : fileNames(Checked(fileNames_, u"Argument fileNames is NULL")),
      dirNames(Checked(dirNames_, u"Argument dirNames is NULL")),
      fileSystem(Checked(fileSystem_, u"Argument fileSystem is NULL")) {}
