/*
 * Builds a pair only from two non-null folders and offers no setters, so neither getter returns
 * null; edits to a folder object show through the pair.
 */
#include "migration/CMigrationFolderPair.h"

#include "zelviolib/model/CArgumentChecks.h"

namespace ZelvioLib {

CMigrationFolderPair::CMigrationFolderPair(Base::SmartPtr<CMigrationFolder> sourceFolder,
                                           Base::SmartPtr<CMigrationFolder> destFolder)
    : sourceFolder(CArgumentChecks::NotNull(sourceFolder, u"Argument sourceFolder is NULL")),
      destFolder(CArgumentChecks::NotNull(destFolder, u"Argument destFolder is NULL")) {}

} // namespace ZelvioLib
