/*
 * Orders and compares folder entries, with two markers that sort before and after all real ones.
 * CompareTo gives the plain order: markers first, then names. Compare takes the same two steps
 * and, for equal names, goes on to kind, size and time. Both use the same helpers, so entries
 * sorted by CompareTo are in the order that Compare reports.
 */
#include "zelviolib/sync/CFolderItem.h"

#include "base/Exception.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/model/CFileTime.h"
#include "zelviolib/model/CFolder.h"

namespace ZelvioLib {

namespace {

// Compare returns the order through the same int as Same, Differs and KindDiffers, so a raw
// difference such as 7 must not get through.
int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// Ordinal order of two names, by UTF-16 code units (no NUL ends a name early).
int CompareNames(const Base::String& a, const Base::String& b) { return Sign(a.View().compare(b.View())); }

} // namespace

CFolderItem::CFolderItem(Base::SmartPtr<CFolder> folder) : type(FolderItemType::Folder), folder(folder) {
    if (folder.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument folder is NULL");
}

CFolderItem::CFolderItem(Base::SmartPtr<CFileInfo> fileInfo) : type(FolderItemType::File), fileInfo(fileInfo) {
    if (fileInfo.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument fileInfo is NULL");
}

CFolderItem::CFolderItem(int isBegin) : type(isBegin != 0 ? FolderItemType::BeginMarker : FolderItemType::EndMarker) {}

Base::String CFolderItem::get_Name() const {
    switch (type) {
    case FolderItemType::File:
        return fileInfo->get_Name();
    case FolderItemType::Folder:
        return folder->get_Name();
    default:
        return u"__Invalid__";
    }
}

// Gives -1, 0 or 1 when at least one side is a marker, for example -1 for begin against end. The 2
// means that neither is, so callers must test for it before using the result as an order.
int CFolderItem::CompareMarkers(const CFolderItem* other) const {
    if (type == FolderItemType::BeginMarker)
        return other->type == FolderItemType::BeginMarker ? 0 : -1;
    if (other->type == FolderItemType::BeginMarker)
        return 1;
    if (type == FolderItemType::EndMarker)
        return other->type == FolderItemType::EndMarker ? 0 : 1;
    if (other->type == FolderItemType::EndMarker)
        return -1;
    return 2;
}

// Both items must be files, since fileInfo is not set for the other types; Compare makes sure of
// that first.
bool CFolderItem::SameContents(const CFolderItem* other, ULONGLONG timeTolerance) const {
    if (fileInfo->get_Size() != other->fileInfo->get_Size())
        return false;
    // Shortcut files are rewritten with a new time whenever they are opened.
    if (get_Name().EndsWith(u".url", 1))
        return true;
    return CFileTime::WithinTicks(fileInfo->get_LastWriteTime(), other->fileInfo->get_LastWriteTime(), timeTolerance);
}

int CFolderItem::Compare(CFolderItem* other, ULONGLONG timeTolerance) const {
    if (other == nullptr)
        return Same;
    // Markers are settled before names, because get_Name gives both of them "__Invalid__", which
    // would sort among the real names.
    const int markers = CompareMarkers(other);
    if (markers != 2)
        return markers;
    const int names = CompareNames(get_Name(), other->get_Name());
    if (names != 0)
        return names;
    // Only files and folders get this far, so this is a file and a folder of the same name.
    if (type != other->type)
        return KindDiffers;
    if (type == FolderItemType::Folder)
        return Same;
    return SameContents(other, timeTolerance) ? Same : Differs;
}

int CFolderItem::CompareTo(Base::Object* other) {
    auto* item = dynamic_cast<CFolderItem*>(other);
    // Null or an object of another class counts as equal. So do a file and a folder of one name,
    // whose relative order a sort therefore leaves open.
    if (item == nullptr)
        return 0;
    const int markers = CompareMarkers(item);
    return markers != 2 ? markers : CompareNames(get_Name(), item->get_Name());
}

} // namespace ZelvioLib
