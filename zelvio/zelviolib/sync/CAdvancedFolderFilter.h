#pragma once
#include "zelviolib/sync/CDefaultFolderFilter.h"

namespace ZelvioLib {

// The file browser's filter, switched by its commands: hidden entries (a leading
// dot) are shown with ShowHiddenFiles, protected folders (CProtectedFolders) with
// ShowSystemFolders. The hidden test comes first, so a hidden folder inside a
// system folder follows ShowHiddenFiles. The owner may change the flags at any
// time; they count from the next call.
class CAdvancedFolderFilter : public virtual CDefaultFolderFilter {
public:
    explicit CAdvancedFolderFilter(IFileSystem* pFileSystem);

    int IncludeFolder(const char16_t* path, Base::SmartPtr<CFileInfo> info) override;
    int IncludeFile(const char16_t* path, Base::SmartPtr<CFileInfo> info) override;

    int ShowSystemFolders = 1;
    int ShowHiddenFiles = 1;

protected:
    ~CAdvancedFolderFilter() override = default;
};

} // namespace ZelvioLib
