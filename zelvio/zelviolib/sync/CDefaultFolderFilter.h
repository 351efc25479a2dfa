#pragma once
#include "base/String.h"
#include "zelviolib/sync/CFolderFilter.h"
#include "zelviolib/sync/CProtectedFolders.h"

namespace ZelvioLib {

class IFileSystem;

// The folder pickers' filter: hides the system's folders, program folders, other
// users' homes (CProtectedFolders, for the PC that owns the folders) and hidden
// folders (a leading dot). The user's own places are never protected, and the
// folders on the way to them are shown (the root "/" among them). Files are all shown.
//
// The folder variables and the user's places are found once, at construction,
// through the file system, which is not owned and must outlive the filter.
class CDefaultFolderFilter : public virtual CFolderFilter {
public:
    // A null file system throws ArgumentNullException "Argument pFileSystem is NULL".
    explicit CDefaultFolderFilter(IFileSystem* pFileSystem);

    int IncludeFolder(const char16_t* path, Base::SmartPtr<CFileInfo> info) override;

protected:
    ~CDefaultFolderFilter() override = default;

    // The root, shown whatever its attributes say.
    static bool IsRoot(const char16_t* path);
    // Hidden or system, or no attributes at all.
    static bool IsHiddenOrSystem(CFileInfo* info);
    static bool HasAttributes(CFileInfo* info);
    // A system folder, a program folder or another user's home, and none of the
    // user's own places.
    bool IsProtected(const char16_t* path) const;
    // One of the user's own places or a folder on the way to one.
    bool LeadsToUsersOwn(const char16_t* path) const;

    IFileSystem* pFileSystem;
    Base::String windir;
    Base::String programfiles;
    Base::String programfiles64;
    Base::String profilesfolder;
    Base::String userprofile;
    Base::String systemprofile;
    Base::SmartPtr<CProtectedFolders::PlaceList> ownPlaces;
};

} // namespace ZelvioLib
