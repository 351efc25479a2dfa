#pragma once
// The Updater's texts by id, installed into the program's string table at start.
#include "base/WinTypes.h"

namespace Updater {

enum UpdaterTextId : UINT {
    IDS_CONNECTING = 104,
    IDS_DOWNLOADED = 105,
    IDS_UPDATING_FILES = 106,
    IDS_UPDATER_TITLE = 107,
    IDS_DOWNLOAD_ERROR = 108,
    IDS_INSTALL_ERROR = 110,
    IDS_INITIALIZING = 111,
    IDS_TEMPORARY_FILE_ERROR = 112,
};

class CUpdaterTexts {
public:
    // Installs the table (once per process; later calls change nothing).
    static void Install();
};

} // namespace Updater
