#pragma once
#include "zelviolib/sync/CDefaultFolderFilter.h"

namespace ZelvioLib {

// A wider picker filter: hides only the system's own folders and hidden folders;
// program folders and every home are shown.
class CExpandedFolderFilter : public virtual CDefaultFolderFilter {
public:
    explicit CExpandedFolderFilter(IFileSystem* pFileSystem);

    int IncludeFolder(const char16_t* path, Base::SmartPtr<CFileInfo> info) override;

protected:
    ~CExpandedFolderFilter() override = default;
};

} // namespace ZelvioLib
