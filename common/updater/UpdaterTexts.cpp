/*
 * Holds the Updater's English texts and hands them to the program's string table, from which the
 * progress window loads its title, status and error messages by id.
 */
#include "updater/UpdaterTexts.h"

#include "platform/StringTable.h"

#include <iterator>
#include <mutex>

namespace Updater {
namespace {

// A reworded text must keep the number and order of its %s marks.
constexpr Platform::StringTableEntry kTexts[] = {
    {IDS_CONNECTING, u"Connecting to the Update Server..."},
    {IDS_DOWNLOADED, u"Downloaded %s of %s"},
    {IDS_UPDATING_FILES, u"Updating Files..."},
    {IDS_UPDATER_TITLE, u"Vantrel Updater"},
    {IDS_DOWNLOAD_ERROR, u"There was an error downloading the update from Vantrel Software. Please try again later."},
    {IDS_INSTALL_ERROR, u"There was an error installing the update.  The program has not been updated.\n\n"
                        u"Please make sure all applications are closed, and try it again."},
    {IDS_INITIALIZING, u"Initializing..."},
    {IDS_TEMPORARY_FILE_ERROR, u"The update could not be downloaded, because no temporary file can be made in %s:\n%s\n\n"
                               u"Please make sure that this folder exists and has free space, then try again."},
};

} // namespace

void CUpdaterTexts::Install() {
    static std::once_flag once;
    // A second thread calling meanwhile waits here until the table is in.
    std::call_once(once, [] { Platform::CStringTable::Install(kTexts, std::size(kTexts)); });
}

} // namespace Updater
