#pragma once
#include "base/SmartPtr.h"
#include "base/String.h"
#include "base/WinTypes.h"
#include "filebrowser/CFileSystemItem.h"
#include "zelviolib/sync/CFolderFilter.h"

#include <QAbstractTableModel>

#include <vector>

namespace ZelvioLib {
class IFileSystem;
}

// The sub-folders and files of one folder of one PC, in four columns (Name, Date
// Modified, Type, Size), sorted with CFileSystemItem::Compare. One model serves the
// icon, list and details views of the file list. Hidden entries are drawn dimmed;
// the program's temporary entries and names that are not one entry of the folder
// are never listed. UI thread only.
class CFileSystemListModel : public QAbstractTableModel {
public:
    // The row's CFileSystemItem* under this role.
    static constexpr int ItemRole = Qt::UserRole + 1;

    explicit CFileSystemListModel(QObject* parent = nullptr);

    // Keeps the file system (not owned) and takes the default folder filter unless
    // one was set. FALSE for a null file system.
    BOOL Initialize(ZelvioLib::IFileSystem* fileSystem);
    ZelvioLib::IFileSystem* get_FileSystem() const { return fileSystem_; }
    // A null filter throws ArgumentNullException "Argument val is NULL"; the same one
    // again changes nothing; another one is kept and the folder listed again.
    void set_FolderFilter(Base::SmartPtr<ZelvioLib::CFolderFilter> val);

    // Lists the folder and sorts by Name, ascending. A folder that is missing or
    // cannot be listed leaves the list empty and no folder shown (FALSE).
    BOOL ShowFolder(const Base::String& path);
    BOOL Refresh() { return ShowFolder(path_); }
    // The folder shown; null when none.
    const Base::String& get_Path() const { return path_; }
    int get_SortColumn() const { return sortColumn_; }
    int get_SortAscending() const { return sortAscending_; }

    // Null for a row outside the list.
    CFileSystemItem* GetItem(int row) const;
    // The row whose name is exactly name; -1 when none.
    int FindRow(const Base::String& name) const;
    // The item keeps its new name and the type that goes with it (its other details
    // stay until the next listing).
    void SetItemName(int row, const Base::String& name);

    // The row drawn as the drop target while a drag is over it; -1 for none.
    void SetDropHighlight(int row);
    int get_DropHighlight() const { return dropHighlight_; }

    // A file time in the locale's short date and time form, in local time; shared
    // with the properties page.
    static QString DateText(const FILETIME& time);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    bool Fill(const Base::String& path);
    void Add(Base::SmartPtr<ZelvioLib::CFileInfo> info, CFileSystemItem::FileItemType type);
    // The Type column's text for the item as it is now named.
    static void SetTypeName(CFileSystemItem& item);

    ZelvioLib::IFileSystem* fileSystem_ = nullptr;
    Base::SmartPtr<ZelvioLib::CFolderFilter> folderFilter_;
    Base::String path_ = Base::String::Null();
    std::vector<Base::SmartPtr<CFileSystemItem>> items_;
    int sortColumn_ = CFileSystemItem::ColumnName;
    int sortAscending_ = 1;
    int dropHighlight_ = -1;
};
