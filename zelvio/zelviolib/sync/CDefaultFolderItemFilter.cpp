/*
 * Judges a file by its name alone, never by its contents or attributes.
 */
#include "zelviolib/sync/CDefaultFolderItemFilter.h"

#include "zelviolib/sync/CFolderItem.h"

namespace {

bool IsMachineFile(const Base::String& name) {
    // Endings match any file, so "Setup.LNK" is left out; the last two need the whole name, so
    // "MyThumbs.db" takes part.
    return name.EndsWith(u".lnk", 1) || name.EndsWith(u".rdp", 1) ||
           Base::String::Compare(name, u"Thumbs.db", 1) == 0 || Base::String::Compare(name, u"Desktop.ini", 1) == 0;
}

} // namespace

int CDefaultFolderItemFilter::IncludeItem(ZelvioLib::CFolderItem* item) {
    if (item == nullptr || !item->IsFile())
        return 1;
    const Base::String name = item->get_Name();
    return name.IsNull() || !IsMachineFile(name) ? 1 : 0;
}
