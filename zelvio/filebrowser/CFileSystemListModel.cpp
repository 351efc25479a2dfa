/*
 * Reads one folder through the file system into a flat list of items and serves them to Qt views
 * as a table of four columns. Fill replaces the whole list inside a model reset, while sort only
 * reorders it and moves the views' persistent indexes along. Rows are positions in items_, so a
 * row number is good only until the next sort or fill. GetItem does the range check on which the
 * lookups by row rely. Initialize has to come before a folder can be shown, since it supplies both
 * the file system and the default filter.
 */
#include "filebrowser/CFileSystemListModel.h"

#include "base/Exception.h"
#include "base/List.h"
#include "filebrowser/CFileIcons.h"
#include "filebrowser/CFileNameValidator.h"
#include "filebrowser/FileBrowserStrings.h"
#include "platform/FileSystem.h"
#include "platform/Util.h"
#include "uilib/DateText.h"
#include "uilib/QtText.h"
#include "zelviolib/sync/CDefaultFolderFilter.h"
#include "zelviolib/model/FileSystemDefs.h"
#include "zelviolib/model/IFileSystem.h"

#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QPalette>

#include <algorithm>

using namespace ZelvioLib;

CFileSystemListModel::CFileSystemListModel(QObject* parent) : QAbstractTableModel(parent) {}

BOOL CFileSystemListModel::Initialize(IFileSystem* fileSystem) {
    if (fileSystem == nullptr)
        return FALSE;
    fileSystem_ = fileSystem;
    // A filter set earlier is kept; the default is made only when there is none, so Fill can use
    // folderFilter_ without a null check.
    if (folderFilter_.IsNull())
        folderFilter_ = new CDefaultFolderFilter(fileSystem);
    return TRUE;
}

void CFileSystemListModel::set_FolderFilter(Base::SmartPtr<CFolderFilter> val) {
    if (val.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument val is NULL");
    // Setting the same filter object again does not read the folder again.
    if (val.get() == folderFilter_.get())
        return;
    folderFilter_ = val;
    Refresh();
}

// The reset is closed on failure too, because Fill has already emptied the list by then and the
// views must learn of it.
BOOL CFileSystemListModel::ShowFolder(const Base::String& path) {
    beginResetModel();
    const bool filled = Fill(path);
    endResetModel();
    return filled ? TRUE : FALSE;
}

bool CFileSystemListModel::Fill(const Base::String& path) {
    // Copied first: path may be path_ itself.
    const Base::String folder = path;
    // The old state goes before any check, so a failed call leaves no rows and a null path rather
    // than the previous folder's content.
    items_.clear();
    dropHighlight_ = -1;
    path_ = Base::String::Null();
    if (fileSystem_ == nullptr || folder.IsNullOrEmpty() || !fileSystem_->FolderExists(folder))
        return false;
    Base::SmartPtr<IFileSystem::FileInfoList> files = fileSystem_->GetFiles(folder);
    Base::SmartPtr<IFileSystem::FileInfoList> folders = fileSystem_->GetSubFolders(folder);
    // Both listings must succeed before the first row is added, so a folder is never shown with
    // only its files or only its subfolders.
    if (files.IsNull() || folders.IsNull())
        return false;
    for (const Base::SmartPtr<CFileInfo>& entry : *folders) {
        if (entry.IsNull() || !CFileNameValidator::IsShownEntry(entry->get_Name()))
            continue;
        // The listing already holds the folder's details: no further call per folder.
        if (folderFilter_->IncludeFolder(Platform::CFileSystem::Combine(folder, entry->get_Name()), entry))
            Add(entry, CFileSystemItem::FileItemTypeFolder);
    }
    for (const Base::SmartPtr<CFileInfo>& entry : *files) {
        if (entry.IsNull() || !CFileNameValidator::IsShownEntry(entry->get_Name()))
            continue;
        if (folderFilter_->IncludeFile(Platform::CFileSystem::Combine(folder, entry->get_Name()), entry))
            Add(entry, CFileSystemItem::FileItemTypeFile);
    }
    // The path is set only once the rows are in place. A non-null path therefore means a folder is
    // shown, which the drop target relies on when it picks a destination.
    path_ = folder;
    sortColumn_ = CFileSystemItem::ColumnName;
    sortAscending_ = 1;
    // Sorting here needs no layout signals, unlike sort, because ShowFolder's reset already makes
    // the views drop their old indexes.
    std::stable_sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) {
        return CFileSystemItem::Compare(*a, *b, CFileSystemItem::ColumnName, 1) < 0;
    });
    return true;
}

void CFileSystemListModel::Add(Base::SmartPtr<CFileInfo> info, CFileSystemItem::FileItemType type) {
    auto item = Base::MakeSmart<CFileSystemItem>(info, type);
    SetTypeName(*item);
    items_.push_back(item);
}

// Any row outside the list gives null, including the -1 that stands for no row. The pointer
// belongs to items_ and should not be kept past the next fill.
CFileSystemItem* CFileSystemListModel::GetItem(int row) const {
    return row >= 0 && row < static_cast<int>(items_.size()) ? items_[row].get() : nullptr;
}

// Scans in the current sort order and returns the first match, or -1.
int CFileSystemListModel::FindRow(const Base::String& name) const {
    for (std::size_t row = 0; row < items_.size(); ++row)
        if (items_[row]->get_FileInfo()->get_Name() == name)
            return static_cast<int>(row);
    return -1;
}

void CFileSystemListModel::SetTypeName(CFileSystemItem& item) {
    const CFileInfo& info = *item.get_FileInfo();
    item.set_TypeName(item.IsFolder() ? Platform::CUtil::LoadString(FileBrowser::Strings::IDS_FILE_FOLDER)
                                      : CFileIcons::TypeName(info.get_Name(), info.get_Attributes()));
}

void CFileSystemListModel::SetItemName(int row, const Base::String& name) {
    CFileSystemItem* item = GetItem(row);
    if (item == nullptr)
        return;
    const CFileInfo& old = *item->get_FileInfo();
    // File information is replaced as a whole, with every field but the name copied. The reference
    // old points into the object being replaced and must not be used after this call. The row
    // keeps its place even if the new name would sort elsewhere; only a later sort moves it.
    item->set_FileInfo(Base::MakeSmart<CFileInfo>(name, old.get_Size(), old.get_LastWriteTime(),
                                                  old.get_LastAccessTime(), old.get_CreationTime(),
                                                  old.get_Attributes()));
    // A new extension is a new type.
    SetTypeName(*item);
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void CFileSystemListModel::SetDropHighlight(int row) {
    // An unknown row counts as no highlight, so dropHighlight_ is either -1 or a row that existed
    // when it was set.
    if (GetItem(row) == nullptr)
        row = -1;
    if (row == dropHighlight_)
        return;
    const int old = dropHighlight_;
    dropHighlight_ = row;
    // Only the rows that change are repainted: going from 3 to 5 signals both, and going from 3 to
    // -1 signals row 3 alone. An unchanged row has already returned above, which keeps repeated
    // drag moves cheap.
    for (int changed : {old, row})
        if (changed >= 0)
            emit dataChanged(index(changed, 0), index(changed, columnCount() - 1));
}

// A valid parent has no children, as Qt expects of a table; otherwise a tree view could find rows
// beneath rows.
int CFileSystemListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

int CFileSystemListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

QString CFileSystemListModel::DateText(const FILETIME& time) {
    const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    constexpr std::int64_t UnixEpochSeconds = 11644473600LL;
    // FILETIME counts 100 ns units from 1601, and the constant is the number of seconds from then
    // to 1970. For 116444736050000000 ticks the division gives 11644473605, which leaves 5 seconds
    // after the Unix epoch. The cast to a signed type comes before the subtraction so that earlier
    // dates turn negative instead of wrapping.
    const auto seconds = static_cast<std::int64_t>(ticks / 10000000) - UnixEpochSeconds;
    return UILib::CDateText::FromUnixSeconds(seconds);
}

QVariant CFileSystemListModel::data(const QModelIndex& index, int role) const {
    // An invalid index has row -1, so it ends here as well.
    const CFileSystemItem* item = GetItem(index.row());
    if (item == nullptr)
        return QVariant();
    const CFileInfo& info = *item->get_FileInfo();
    const bool hidden = (info.get_Attributes() & FILE_ATTRIBUTE_HIDDEN) != 0;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case CFileSystemItem::ColumnName:
            return UILib::ToQString(info.get_Name());
        case CFileSystemItem::ColumnDateModified:
            return DateText(info.get_LastWriteTime());
        case CFileSystemItem::ColumnType:
            return UILib::ToQString(item->get_TypeName());
        default:
            return item->IsFolder() ? QString() : UILib::ToQString(Platform::CUtil::FormatByteSize(info.get_Size()));
        }
    case Qt::EditRole:
        return UILib::ToQString(info.get_Name());
    case Qt::DecorationRole: {
        if (index.column() != CFileSystemItem::ColumnName)
            return QVariant();
        const QIcon icon = item->IsFolder() ? CFileIcons::Folder() : CFileIcons::ForFileName(info.get_Name());
        return hidden ? CFileIcons::Dimmed(icon) : icon;
    }
    case Qt::BackgroundRole:
        // The highlight applies to every column, so the whole row of the target folder is marked
        // in the details view.
        if (index.row() == dropHighlight_)
            return QApplication::palette().brush(QPalette::Active, QPalette::Highlight);
        return QVariant();
    case Qt::ForegroundRole:
        // The highlight is tested before the hidden state, so a hidden folder under a drag gets
        // text that matches its highlighted background.
        if (index.row() == dropHighlight_)
            return QApplication::palette().brush(QPalette::Active, QPalette::HighlightedText);
        if (hidden)
            return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
        return QVariant();
    case ItemRole:
        // Hands out the bare item pointer without ownership; it is subject to the same lifetime as
        // the result of GetItem.
        return QVariant::fromValue(static_cast<void*>(const_cast<CFileSystemItem*>(item)));
    default:
        return QVariant();
    }
}

QVariant CFileSystemListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    // The order must match CFileSystemItem::Column, because the section number is used directly as
    // the index.
    static constexpr UINT ids[] = {FileBrowser::Strings::IDS_COLUMN_NAME, FileBrowser::Strings::IDS_COLUMN_DATE_MODIFIED,
                                   FileBrowser::Strings::IDS_COLUMN_TYPE, FileBrowser::Strings::IDS_COLUMN_SIZE};
    if (section < 0 || section >= 4)
        return QVariant();
    return UILib::ToQString(Platform::CUtil::LoadString(ids[section]));
}

Qt::ItemFlags CFileSystemListModel::flags(const QModelIndex& index) const {
    // The invalid index stands for the empty space around the rows, where a drop goes to the
    // folder shown.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (index.column() == CFileSystemItem::ColumnName)
        flags |= Qt::ItemIsEditable;
    if (const CFileSystemItem* item = GetItem(index.row()); item != nullptr && item->IsFolder())
        flags |= Qt::ItemIsDropEnabled;
    return flags;
}

void CFileSystemListModel::sort(int column, Qt::SortOrder order) {
    // Qt uses -1 for no sort column; it leaves the present order and sort state alone.
    if (column < 0 || column >= 4)
        return;
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    // Persistent indexes, which carry the selection and the current item, hold row numbers. The
    // item behind each one is noted before the sort so that it can be found again afterwards.
    std::vector<CFileSystemItem*> was;
    for (const QModelIndex& index : before)
        was.push_back(GetItem(index.row()));
    sortColumn_ = column;
    sortAscending_ = order == Qt::AscendingOrder ? 1 : 0;
    // A stable sort keeps ties in their previous order, so sorting by name and then by type leaves
    // names ordered within each type.
    std::stable_sort(items_.begin(), items_.end(), [&](const auto& a, const auto& b) {
        return CFileSystemItem::Compare(*a, *b, sortColumn_, sortAscending_) < 0;
    });
    QModelIndexList after;
    for (std::size_t i = 0; i < was.size(); ++i) {
        int row = -1;
        // Items are matched by address, not by name. With five differently named files, the item
        // in row 0 lands in row 4 when the order is reversed, and its index follows it there.
        for (std::size_t r = 0; r < items_.size(); ++r)
            if (items_[r].get() == was[i])
                row = static_cast<int>(r);
        after.push_back(row < 0 ? QModelIndex() : index(row, before[i].column()));
    }
    // The indexes must be exchanged after the rows have moved and before layoutChanged, when the
    // views read them again; otherwise the selection would stay on the row numbers and end up on
    // other files.
    changePersistentIndexList(before, after);
    emit layoutChanged();
}
