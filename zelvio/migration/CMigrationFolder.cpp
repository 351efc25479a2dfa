/*
 * Checks and stores a folder's path and its list of skipped sub-folder names; a refused argument
 * throws before the old value is replaced.
 */
#include "migration/CMigrationFolder.h"

#include "zelviolib/model/CArgumentChecks.h"

namespace ZelvioLib {

CMigrationFolder::CMigrationFolder(Base::String folder)
    : folder(CArgumentChecks::NotEmpty(folder, u"Argument folder is NULL or empty")),
      excludedSubfolders(Base::MakeSmart<NameList>()) {}

// Only null is refused: an empty path passes here, though the constructor rejects it.
void CMigrationFolder::set_Folder(Base::String val) {
    folder = CArgumentChecks::NotNull(val.c_str(), u"Argument val is NULL");
}

void CMigrationFolder::set_ExcludedSubfolders(Base::SmartPtr<NameList> val) {
    excludedSubfolders = CArgumentChecks::NotNull(val, u"Argument val is NULL");
}

} // namespace ZelvioLib
