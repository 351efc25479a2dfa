#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"

namespace ZelvioLib {

class CFileInfo;

// Decides which folders and files a folder picker, the file browser or the
// migration scan shows or takes. This base takes everything. `path` is the entry's
// full path, `info` its entry (attributes, FileSystemDefs.h).
class CFolderFilter : public virtual Base::Object {
public:
    virtual int IncludeFolder(const char16_t* path, Base::SmartPtr<CFileInfo> info);
    virtual int IncludeFile(const char16_t* path, Base::SmartPtr<CFileInfo> info);

protected:
    ~CFolderFilter() override = default;
};

} // namespace ZelvioLib
