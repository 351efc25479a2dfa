/*
 * Looks up the migration's user-visible texts in up to two steps: the string table together with
 * the built-in entries here, then the sync engine's texts. Nothing is cached, so each call looks
 * the id up again.
 */
#include "migration/CMigrationTexts.h"

#include "platform/StringTable.h"
#include "zelviolib/operations/CSyncTexts.h"

namespace ZelvioLib {

namespace {

// Entries with "%s" are format patterns, so a replacement text must keep the number and order of
// the placeholders: CannotWrite takes the folder, then the reason. Downloads and PublicDownloads
// read the same but are separate ids, one for the user's folder and one for the public one. Ids
// 30006 to 30016 of the enum have no entry here on purpose of the fallback in Get.
constexpr Platform::StringTableEntry kTexts[] = {
    {CMigrationTexts::LocalDisk, u"Local Disk"},
    {CMigrationTexts::MyComputer, u"Computer"},
    {CMigrationTexts::PublicData, u"Public Folder"},
    {CMigrationTexts::Downloads, u"Downloads"},
    {CMigrationTexts::PublicDocuments, u"Documents"},
    {CMigrationTexts::PublicPictures, u"Pictures"},
    {CMigrationTexts::PublicMusic, u"Music"},
    {CMigrationTexts::PublicVideos, u"Videos"},
    {CMigrationTexts::PublicFavorites, u"Bookmarks"},
    {CMigrationTexts::PublicDownloads, u"Downloads"},
    {CMigrationTexts::PublicDesktop, u"Desktop"},
    {CMigrationTexts::DeterminingFiles, u"Determining files to copy..."},
    {CMigrationTexts::CopyingFiles, u"Copying Files..."},
    {CMigrationTexts::Copying, u"Copying: "},
    {CMigrationTexts::CannotWrite, u"Cannot write to '%s' on the new computer. (%s)"},
    {CMigrationTexts::LostCounting, u"The connection with the other computer was lost before the copying began: no "
                                    u"file was copied."},
    {CMigrationTexts::LostCopying, u"The connection with the other computer was lost before the transfer ended, with "
                                   u"%s still to be copied."},
    {CMigrationTexts::Lost, u"The connection with the other computer was lost before the transfer ended."},
    {CMigrationTexts::SetAsideSource, u"Could not copy directory '%s' from source computer. (%s)"},
    {CMigrationTexts::SetAsideDest, u"Could not copy into directory '%s' on destination computer. (%s)"},
    {CMigrationTexts::SetAsideItem, u"Could not copy '%s'. (%s)"},
    {CMigrationTexts::NoFolders, u"No folder was chosen for it."},
    {CMigrationTexts::WholeDrive, u"It is the whole drive of that computer, not a folder."},
    {CMigrationTexts::UndefinedFolder, u"That computer does not define this folder."},
    {CMigrationTexts::NotFullPath, u"It is not a full path from the top of that computer's drive."},
};

} // namespace

Base::String CMigrationTexts::Get(UINT id) {
    const Base::String text = Platform::CStringTable::Find(id, kTexts);
    // Tests for null, not for empty, so a text that was found but is blank does not fall through.
    // MyMusic (30011), for example, has no built-in entry and comes from CSyncTexts unless the
    // program's table holds it.
    return text.IsNull() ? CSyncTexts::Get(id) : text;
}

} // namespace ZelvioLib
