#pragma once
#include "zelviolib/sync/CFolderValidator.h"

namespace ZelvioLib {

// May this folder be one side of a sync item? Not the root "/", not a system folder,
// not a program folder or a program's own folder (only folders below those), not
// the homes folder, a home itself or anything in another user's home; folders in
// the user's own home and other volumes (their roots included) are, and so are the
// user's own places wherever they lie (a home in /var/home, a volume mounted under
// /run/media/<user>). The variables are those of pFS's PC (CProtectedFolders).
class CSyncFolderValidator : public virtual CFolderValidator {
public:
    CSyncFolderValidator() = default;

    // 0 also for a null or empty path and a folder that does not exist. A null file
    // system throws ArgumentNullException "Argument pFS is NULL".
    int IsValid(IFileSystem* pFS, const char16_t* path) override;

protected:
    ~CSyncFolderValidator() override = default;
};

} // namespace ZelvioLib
