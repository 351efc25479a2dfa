#include "updater/UpdaterTexts.h"

#include "platform/StringTable.h"

#include <iterator>
#include <mutex>

namespace Updater {
namespace {

constexpr Platform::StringTableEntry kTexts[] = {
    {IDS_CONNECTING, u"Connecting to the Update Server..."},
    {IDS_DOWNLOADED, u"Downloaded %d KB of %d KB"},
    {IDS_UPDATING_FILES, u"Updating Files..."},
    {IDS_UPDATER_TITLE, u"Vantrel Updater"},
    {IDS_DOWNLOAD_ERROR, u"There was an error downloading the update from Vantrel Software. Please try again later."},
    {IDS_INSTALL_ERROR, u"There was an error installing the update.  The program has not been updated.\n\n"
                        u"Please make sure all applications are closed, and try it again."},
    {IDS_INITIALIZING, u"Initializing..."},
};

} // namespace

void CUpdaterTexts::Install() {
    static std::once_flag once;
    std::call_once(once, [] { Platform::CStringTable::Install(kTexts, std::size(kTexts)); });
}

} // namespace Updater
