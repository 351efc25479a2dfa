#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "migration/CMigrationFolder.h"

namespace ZelvioLib {

// A folder of the old PC and the folder of the new PC it is copied into.
class CMigrationFolderPair : public virtual Base::Object {
public:
    // Nulls throw ArgumentNullException "Argument sourceFolder is NULL" / "Argument
    // destFolder is NULL".
    CMigrationFolderPair(Base::SmartPtr<CMigrationFolder> sourceFolder, Base::SmartPtr<CMigrationFolder> destFolder);

    Base::SmartPtr<CMigrationFolder> get_SourceFolder() const { return sourceFolder; }
    Base::SmartPtr<CMigrationFolder> get_DestFolder() const { return destFolder; }

protected:
    ~CMigrationFolderPair() override = default;

private:
    Base::SmartPtr<CMigrationFolder> sourceFolder;
    Base::SmartPtr<CMigrationFolder> destFolder;
};

} // namespace ZelvioLib
