/*
 * Holds the ordering rules for rows of the file list and the null checks that keep a row's file
 * information present. Compare works out the ascending answer first and flips its sign for
 * descending, so one set of column rules serves both directions.
 */
#include "filebrowser/CFileSystemItem.h"

#include "base/Exception.h"

namespace {

constexpr std::uint64_t TicksPerSecond = 10000000;

template <class T>
int Order(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

std::uint64_t Ticks(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

int CompareAscending(const CFileSystemItem& a, const CFileSystemItem& b, int column) {
    const ZelvioLib::CFileInfo& x = *a.get_FileInfo();
    const ZelvioLib::CFileInfo& y = *b.get_FileInfo();
    // This test stands before the folder grouping because dates ignore it. Ticks are 100 ns units:
    // 25,000,000 and 29,999,999 both divide to 2 seconds and count as equal, so a stable sort
    // leaves such rows in their earlier order.
    if (column == CFileSystemItem::ColumnDateModified)
        return Order(Ticks(x.get_LastWriteTime()) / TicksPerSecond, Ticks(y.get_LastWriteTime()) / TicksPerSecond);
    if (a.IsFolder() != b.IsFolder())
        return a.IsFolder() ? -1 : 1;
    switch (column) {
    case CFileSystemItem::ColumnType:
        return Base::String::Compare(a.get_TypeName(), b.get_TypeName(), 1);
    case CFileSystemItem::ColumnSize:
        return Order(x.get_Size(), y.get_Size());
    default:
        return Base::String::Compare(x.get_Name(), y.get_Name(), 1);
    }
}

} // namespace

CFileSystemItem::CFileSystemItem(Base::SmartPtr<ZelvioLib::CFileInfo> fileInfo_, FileItemType type_)
    : fileInfo(fileInfo_), type(type_) {
    if (fileInfo.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument fileInfo is NULL");
}

void CFileSystemItem::set_FileInfo(Base::SmartPtr<ZelvioLib::CFileInfo> val) {
    if (val.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument val is NULL");
    fileInfo = val;
}

int CFileSystemItem::Compare(const CFileSystemItem& a, const CFileSystemItem& b, int column, int ascending) {
    const int result = CompareAscending(a, b, column);
    return ascending ? result : -result;
}
