/*
 * Builds the default sync items from one constant table and finds the readable name for a stored
 * one. Create turns each row into an item, and ShownName searches the same rows, so a new row
 * serves both. The documents item gets its exclusions after the loop, by its position in the list.
 */
#include "zelviolib/sync/CDefaultSyncItems.h"

#include "zelviolib/operations/CSyncTexts.h"

namespace ZelvioLib {

namespace {

struct DefaultItem {
    // ShownName compares this text exactly, and settings are kept under it, so changing it would
    // cut off what was saved under the old key.
    const char16_t* storedName; // the settings' key of the item's check box
    UINT nameId;                // the name the user reads
    const char16_t* folder;
    int iconId;
};

// The order matters: Create returns the items in it and takes the first row for the documents
// folder.
constexpr DefaultItem kItems[] = {
    {u"My Documents", CSyncTexts::MyDocuments, u"%CSIDL_MYDOCUMENTS%", 22},
    {u"My Pictures", CSyncTexts::MyPictures, u"%CSIDL_MYPICTURES%", 23},
    {u"My Music", CSyncTexts::MyMusic, u"%CSIDL_MYMUSIC%", 24},
    {u"My Videos", CSyncTexts::MyVideos, u"%CSIDL_MYVIDEO%", 25},
    {u"My Desktop", CSyncTexts::MyDesktop, u"%CSIDL_DESKTOP%", 28},
    {u"Favorites", CSyncTexts::Favorites, u"%CSIDL_FAVORITES%", 26},
};

// The first three are also items of their own in kItems; if they were not excluded, those folders
// could be taken twice, once with the documents.
constexpr const char16_t* kDocumentsExclusions[] = {
    u"My Pictures",     u"My Music",    u"My Videos",         u"EA Games",
    u"Electronic Arts", u"StarCraft II", u"My Saved Games",   u"My Games",
    u"Saved Games",     u"My Received Files", u"My Virtual Machines", u"My Shapes",
};

} // namespace

Base::SmartPtr<CDefaultSyncItems::ItemList> CDefaultSyncItems::Create(Platform::CIconCache* icons) {
    auto items = Base::MakeSmart<ItemList>();
    for (const DefaultItem& entry : kItems) {
        auto item = Base::MakeSmart<CSyncItem>(Base::String(entry.storedName), entry.folder, entry.folder);
        item->Flags = 0;
        if (icons != nullptr)
            item->set_Icon(icons->GetIcon(entry.iconId));
        item->set_Enabled(0);
        items->Add(item);
    }
    auto exclusions = Base::MakeSmart<CSyncItem::NameList>();
    for (const char16_t* name : kDocumentsExclusions)
        exclusions->Add(name);
    // Index 0 is the "My Documents" row; a row placed before it would receive the exclusions
    // instead.
    items->get_Item(0)->set_ExcludedSubfolders(exclusions);
    return items;
}

Base::String CDefaultSyncItems::ShownName(const Base::String& storedName) {
    for (const DefaultItem& entry : kItems)
        if (storedName == entry.storedName)
            return CSyncTexts::Get(entry.nameId);
    return Base::String();
}

} // namespace ZelvioLib
