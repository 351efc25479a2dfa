/*
 * Lists one folder through the file system it was given and sorts what comes back. Entries with
 * one of the program's own temporary names go to the caller's staging list, the others to the
 * result. For sub-folders the exclusions are applied next, and what remains becomes folder objects
 * on the same file system. Nothing is cached: each call asks the file system again.
 */
#include "zelviolib/model/CFolder.h"

#include "base/Exception.h"
#include "base/List.h"
#include "platform/FileSystem.h"
#include "platform/Util.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/model/CStagingNames.h"
#include "zelviolib/model/FileSystemDefs.h"

namespace ZelvioLib {

namespace {

// Runs inside the initializer of DirFullPath, so both arguments are checked before Name is cut
// from the path.
const char16_t* CheckedPath(const char16_t* dirFullPath, IFileSystem* fileSystem) {
    if (dirFullPath == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument DirFullPath is NULL");
    if (fileSystem == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument FileSystem is NULL");
    return dirFullPath;
}

} // namespace

// Name is cut from the member DirFullPath, which works because the class declares DirFullPath
// before Name: members are initialised in declaration order.
CFolder::CFolder(const char16_t* dirFullPath, IFileSystem* fileSystem)
    : FileSystem(fileSystem), DirFullPath(CheckedPath(dirFullPath, fileSystem)),
      Name(Platform::CUtil::GetStringAfterLastWack(DirFullPath)), Attributes(INVALID_FILE_ATTRIBUTES) {}

bool CFolder::IsExcluded(const Base::String& name) const {
    if (ExcludedSubfolders.IsNull())
        return false;
    for (const Base::String& excluded : *ExcludedSubfolders)
        if (Base::String::Compare(excluded, name, 1) == 0)
            return true;
    return false;
}

bool CFolder::IsStaging(const Base::SmartPtr<CFileInfo>& entry, IFileSystem::FileInfoList* staging) {
    // An entry without a name cannot be judged and counts as an ordinary one.
    if (entry.IsNull() || entry->get_Name().IsNull() || !CStagingNames::IsStagingName(entry->get_Name().View()))
        return false;
    if (staging != nullptr)
        staging->Add(entry);
    return true;
}

Base::SmartPtr<IFileSystem::FileInfoList> CFolder::GetFiles(IFileSystem::FileInfoList* staging) {
    Base::SmartPtr<IFileSystem::FileInfoList> entries = FileSystem->GetFiles(DirFullPath);
    // Null stays distinct from an empty list, which stands for a folder that was read and gave no
    // files.
    if (entries.IsNull())
        return nullptr;
    auto result = Base::MakeSmart<IFileSystem::FileInfoList>();
    for (const Base::SmartPtr<CFileInfo>& entry : *entries)
        if (!IsStaging(entry, staging))
            result->Add(entry);
    return result;
}

Base::SmartPtr<CFolder::FolderList> CFolder::GetSubFolders(IFileSystem::FileInfoList* staging) {
    Base::SmartPtr<IFileSystem::FileInfoList> entries = FileSystem->GetSubFolders(DirFullPath);
    if (entries.IsNull())
        return nullptr;
    auto result = Base::MakeSmart<FolderList>();
    for (const Base::SmartPtr<CFileInfo>& entry : *entries) {
        // The staging test comes first, so a temporary folder is reported even when its name is
        // also excluded.
        if (IsStaging(entry, staging) || IsExcluded(entry->get_Name()))
            continue;
        const Base::String path = Platform::CFileSystem::Combine(DirFullPath, entry->get_Name());
        auto folder = Base::MakeSmart<CFolder>(path, FileSystem);
        folder->set_Attributes(entry->get_Attributes());
        result->Add(folder);
    }
    return result;
}

} // namespace ZelvioLib
