/*
 * Represents a folder as a path on a given IFileSystem and asks that file system for its contents
 * on each call, keeping no listing of its own. GetSubFolders turns the entries into new CFolder
 * objects, leaving out the names that IsExcluded finds in ExcludedSubfolders.
 */
#include "zelviolib/CFolder.h"

#include "base/Exception.h"
#include "base/List.h"
#include "platform/FileSystem.h"
#include "platform/Util.h"
#include "zelviolib/CFileInfo.h"

namespace ZelvioLib {

namespace {

const char16_t* CheckedPath(const char16_t* dirFullPath, IFileSystem* fileSystem) {
    if (dirFullPath == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument DirFullPath is NULL");
    if (fileSystem == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument FileSystem is NULL");
    return dirFullPath;
}

} // namespace

// Name is derived from the DirFullPath member, which must therefore be declared before it in the
// class.
CFolder::CFolder(const char16_t* dirFullPath, IFileSystem* fileSystem)
    : FileSystem(fileSystem), DirFullPath(CheckedPath(dirFullPath, fileSystem)),
      Name(Platform::CUtil::GetStringAfterLastWack(DirFullPath)) {}

bool CFolder::IsExcluded(const Base::String& name) const {
    if (ExcludedSubfolders.IsNull())
        return false;
    for (const Base::String& excluded : *ExcludedSubfolders)
        if (Base::String::Compare(excluded, name, 1) == 0)
            return true;
    return false;
}

Base::SmartPtr<IFileSystem::FileInfoList> CFolder::GetFiles() { return FileSystem->GetFiles(DirFullPath); }

Base::SmartPtr<CFolder::FolderList> CFolder::GetSubFolders() {
    Base::SmartPtr<IFileSystem::FileInfoList> entries = FileSystem->GetSubFolders(DirFullPath);
    // A null listing is passed on as null, so callers can tell it from an empty folder.
    if (entries.IsNull())
        return nullptr;
    auto result = Base::MakeSmart<FolderList>();
    for (const Base::SmartPtr<CFileInfo>& entry : *entries) {
        if (IsExcluded(entry->get_Name()))
            continue;
        const Base::String path = Platform::CFileSystem::Combine(DirFullPath, entry->get_Name());
        // The child gets only the path and the file system; the exclusions are not handed down to
        // it.
        result->Add(Base::MakeSmart<CFolder>(path, FileSystem));
    }
    return result;
}

} // namespace ZelvioLib
