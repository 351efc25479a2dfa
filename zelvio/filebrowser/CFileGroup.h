#pragma once
#include "base/List.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"

namespace ZelvioLib {
class IFileSystem;
}

// The source of a user file operation: full paths of selected files and folders, in
// selection order, all on one PC's file system (not owned; the file browser window
// keeps both file systems alive).
class CFileGroup : public virtual Base::Object {
public:
    using PathList = Base::List<Base::String>;

    // Null arguments throw ArgumentNullException "Argument fileNames is NULL",
    // "Argument dirNames is NULL", "Argument fileSystem is NULL", in that order.
    CFileGroup(Base::SmartPtr<PathList> fileNames, Base::SmartPtr<PathList> dirNames,
               ZelvioLib::IFileSystem* fileSystem);

    Base::SmartPtr<PathList> get_FileNames() const { return fileNames; }
    Base::SmartPtr<PathList> get_DirNames() const { return dirNames; }

    const Base::SmartPtr<PathList> fileNames;
    const Base::SmartPtr<PathList> dirNames;
    ZelvioLib::IFileSystem* const fileSystem;

protected:
    ~CFileGroup() override = default;
};
