#pragma once
#include "base/SmartPtr.h"
#include "base/String.h"
#include "zelviolib/operations/CFileOperation.h"

namespace ZelvioLib {

class CFolder;

// Deletes one file through its folder's file system, which sends it to the Trash
// where it can (this PC's file system does). A refusal reaches the user as the
// "Error deleting" prompt with retry, skip and abort. Honours set_OnlyWhile at each
// attempt.
class CDeleteFileOperation : public virtual CFileOperation {
public:
    // Checks "Argument Folder is NULL", "Argument FileName is NULL or empty".
    CDeleteFileOperation(Base::SmartPtr<CFolder> Folder, const char16_t* FileName);

    // One unit; nothing is reserved.
    int PerformEstimation(std::uint64_t& units, CDiskSpaceEstimator* estimator) override;

protected:
    ~CDeleteFileOperation() override = default;

    // Ticks once per attempt.
    int TryOperation() override;
    // "Error deleting '<file>'" and the system's text.
    Base::String GetErrorText() override;

    Base::SmartPtr<CFolder> Folder;
    Base::String FileName;
};

} // namespace ZelvioLib
