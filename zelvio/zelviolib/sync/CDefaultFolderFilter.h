#pragma once
#include "base/String.h"
#include "zelviolib/sync/CFolderFilter.h"

namespace ZelvioLib {

class IFileSystem;

// The folder pickers' filter: hides the system's folders, program folders, other
// users' homes (CProtectedFolders, for the PC that owns the folders) and hidden
// folders (a leading dot). The root "/" is always shown. Files are all shown.
//
// The folder variables are expanded once, at construction, through the file
// system, which is not owned and must outlive the filter.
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
    // A system folder, a program folder or another user's home.
    bool IsProtected(const char16_t* path) const;

    IFileSystem* pFileSystem;
    Base::String windir;
    Base::String programfiles;
    Base::String programfiles64;
    Base::String profilesfolder;
    Base::String userprofile;
    Base::String systemprofile;
};

} // namespace ZelvioLib
