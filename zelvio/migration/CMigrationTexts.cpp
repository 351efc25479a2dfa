#include "migration/CMigrationTexts.h"

#include "platform/StringTable.h"
#include "zelviolib/operations/CSyncTexts.h"

namespace ZelvioLib {

namespace {

constexpr Platform::StringTableEntry kTexts[] = {
    {CMigrationTexts::LocalDisk, u"Local Disk"},
    {CMigrationTexts::MyComputer, u"Computer"},
    {CMigrationTexts::PublicData, u"Public Data"},
    {CMigrationTexts::Downloads, u"Downloads"},
    {CMigrationTexts::PublicDocuments, u"Public Documents"},
    {CMigrationTexts::PublicPictures, u"Public Pictures"},
    {CMigrationTexts::PublicMusic, u"Public Music"},
    {CMigrationTexts::PublicVideos, u"Public Videos"},
    {CMigrationTexts::PublicFavorites, u"Public Favorites"},
    {CMigrationTexts::PublicDownloads, u"Public Downloads"},
    {CMigrationTexts::PublicDesktop, u"Public Desktop"},
    {CMigrationTexts::DeterminingFiles, u"Determining files to copy..."},
    {CMigrationTexts::CopyingFiles, u"Copying Files..."},
    {CMigrationTexts::Copying, u"Copying: "},
    {CMigrationTexts::CannotWrite, u"Cannot write to '%s' on the new computer. (%s)"},
};

} // namespace

Base::String CMigrationTexts::Get(UINT id) {
    const Base::String text = Platform::CStringTable::Find(id, kTexts);
    return text.IsNull() ? CSyncTexts::Get(id) : text;
}

} // namespace ZelvioLib
