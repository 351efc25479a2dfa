#include "zelviolib/operations/CSyncTexts.h"

#include "platform/StringTable.h"

namespace ZelvioLib {

namespace {

constexpr Platform::StringTableEntry kTexts[] = {
    {CSyncTexts::Sending, u"Sending: "},
    {CSyncTexts::Determining, u"Determining files to synchronize..."},
    {CSyncTexts::Synchronizing, u"Synchronizing Files..."},
    {CSyncTexts::Receiving, u"Receiving: "},
    {CSyncTexts::CopyInfix, u" - Copy "},
    {CSyncTexts::CreatingLogFile, u"Creating Log File..."},
    {CSyncTexts::MyDocuments, u"Documents"},
    {CSyncTexts::MyPictures, u"Pictures"},
    {CSyncTexts::MyVideos, u"Videos"},
    {CSyncTexts::Favorites, u"Bookmarks"},
    {CSyncTexts::MyMusic, u"Music"},
    {CSyncTexts::DriveNeeded, u"%s (%s more needed)"},
    {CSyncTexts::NotEnoughSpace,
     u"There is not enough disk space available:\n%s\nFree up space on the volumes above, and try the operation again."},
    {CSyncTexts::MyDesktop, u"Desktop"},
    {CSyncTexts::Copying, u"Copying: %s"},
    {CSyncTexts::Moving, u"Moving: %s"},
    {CSyncTexts::Deleting, u"Deleting: %s"},
    {CSyncTexts::ComputerSection, u"\n%s:\n%s"},
    {CSyncTexts::LinksNotCopied, u"Symbolic links are not copied: the link was passed over, and what it points to "
                                 u"was not copied with it."},
};

} // namespace

Base::String CSyncTexts::Get(UINT id) {
    const Base::String text = Platform::CStringTable::Find(id, kTexts);
    return text.IsNull() ? Base::String() : text;
}

} // namespace ZelvioLib
