#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "zelviolib/model/IFileSystem.h"

namespace ZelvioLib {

// A folder on one file system: its full path as given, its name (the text after the
// last '/'), and the names of direct sub-folders to leave out (a sync item's
// exclusions; compared ignoring case, as the names of a fixed list).
//
// The file system is not owned: it must outlive the folder (the systems that own
// the file systems live longer than any folder built on them). No lock; a folder
// changes only through set_ExcludedSubfolders.
class CFolder : public virtual Base::Object {
public:
    using FolderList = Base::List<Base::SmartPtr<CFolder>>;
    using NameList = Base::List<Base::String>;

    // A null path throws ArgumentNullException "Argument DirFullPath is NULL", then a
    // null file system "Argument FileSystem is NULL".
    CFolder(const char16_t* dirFullPath, IFileSystem* fileSystem);
    ~CFolder() override = default;

    const Base::String& get_DirFullPath() const { return DirFullPath; }
    const Base::String& get_Name() const { return Name; }
    IFileSystem* get_FileSystem() const { return FileSystem; }
    Base::SmartPtr<NameList> get_ExcludedSubfolders() const { return ExcludedSubfolders; }
    void set_ExcludedSubfolders(Base::SmartPtr<NameList> names) { ExcludedSubfolders = names; }

    // The file system's files of this folder without the program's own temporary
    // files (CStagingNames), which are added to `staging` when it is given; null when
    // the folder cannot be read.
    Base::SmartPtr<IFileSystem::FileInfoList> GetFiles(IFileSystem::FileInfoList* staging = nullptr);
    // The sub-folders as folders on the same file system, in listing order, without
    // the excluded names (which apply to this level only: the new folders carry no
    // exclusions) and without temporary folders (added to `staging` when given). Null
    // when the folder cannot be read.
    Base::SmartPtr<FolderList> GetSubFolders(IFileSystem::FileInfoList* staging = nullptr);

    // The attributes the listing gave the folder (mode bits included), or
    // INVALID_FILE_ATTRIBUTES for a folder not built from a listing.
    DWORD get_Attributes() const { return Attributes; }
    void set_Attributes(DWORD value) { Attributes = value; }

private:
    bool IsExcluded(const Base::String& name) const;
    // True for a temporary entry of the program's own, which is then added to staging.
    static bool IsStaging(const Base::SmartPtr<CFileInfo>& entry, IFileSystem::FileInfoList* staging);

    IFileSystem* FileSystem;
    Base::String DirFullPath;
    Base::String Name;
    Base::SmartPtr<NameList> ExcludedSubfolders;
    DWORD Attributes;
};

} // namespace ZelvioLib
