#pragma once
#include "base/SmartPtr.h"
#include "base/String.h"
#include "zelviolib/operations/CFileOperation.h"

namespace ZelvioLib {

class CFolder;

// Deletes a folder with everything in it, in one call of its file system, which
// sends it to the Trash where it can (this PC's file system does). Honours
// set_OnlyWhile at each attempt.
class CDeleteDirectoryOperation : public virtual CFileOperation {
public:
    // Checks "Argument Folder is NULL", "Argument SubFolder is NULL or empty".
    CDeleteDirectoryOperation(Base::SmartPtr<CFolder> Folder, const char16_t* SubFolder);

    // One unit; nothing is reserved.
    int PerformEstimation(std::uint64_t& units, CDiskSpaceEstimator* estimator) override;

protected:
    ~CDeleteDirectoryOperation() override = default;

    // Ticks once per attempt.
    int TryOperation() override;
    // "Error deleting '<folder>'" and the system's text.
    Base::String GetErrorText() override;

    Base::SmartPtr<CFolder> Folder;
    Base::String SubFolder;
};

} // namespace ZelvioLib
