#pragma once
#include "base/SmartPtr.h"
#include "base/String.h"
#include "base/WinTypes.h"
#include "filebrowser/CFileNameEditDelegate.h"
#include "filebrowser/CFileSystemListCtrlDropTarget.h"
#include "filebrowser/CFileSystemListModel.h"

#include <QWidget>

#include <functional>
#include <vector>

class QAbstractItemView;
class QItemSelectionModel;
class QListView;
class QStackedLayout;
class QTreeView;

// The file list of one folder on one PC: one CFileSystemListModel shown as large
// icons, small icons (a list) or details with a sortable header, sharing one
// selection. Drags that start here and drops onto it go through the drag slots and
// the drop target; what a drop does is decided by CUserFileOperation. UI thread only.
class CFileSystemListCtrl : public QWidget {
public:
    enum class ViewMode { LargeIcons, SmallIcons, Details };

    explicit CFileSystemListCtrl(QWidget* parent = nullptr);
    ~CFileSystemListCtrl() override;

    // FALSE for a null file system (not owned).
    BOOL Initialize(ZelvioLib::IFileSystem* fileSystem) { return model_.Initialize(fileSystem); }
    void set_FolderFilter(Base::SmartPtr<ZelvioLib::CFolderFilter> val) { model_.set_FolderFilter(val); }
    BOOL ShowFolder(const Base::String& path);
    BOOL Refresh() { return ShowFolder(model_.get_Path()); }
    const Base::String& get_Path() const { return model_.get_Path(); }
    ZelvioLib::IFileSystem* get_FileSystem() const { return model_.get_FileSystem(); }
    CFileSystemItem* GetItem(int row) const { return model_.GetItem(row); }
    int GetItemCount() const { return model_.rowCount(); }
    // Sorts and shows the arrow on the sorted column's header. 1.
    int Sort(int column, int ascending);

    void SetViewMode(ViewMode mode);
    ViewMode GetViewMode() const { return mode_; }
    QAbstractItemView* CurrentView() const;
    CFileSystemListModel& Model() { return model_; }
    CFileSystemListCtrlDropTarget& DropTarget() { return dropTarget_; }
    // The rename editor's delegate; its onCommit serves both views.
    CFileNameEditDelegate& EditDelegate() { return delegate_; }

    // The selected rows, top to bottom.
    std::vector<int> SelectedRows() const;
    void SelectRow(int row, bool add = false);
    void SelectAll();
    // Starts editing the row's name.
    void EditName(int row);
    // The row at a point of the current view's viewport; -1 for empty space.
    int RowAt(QPoint point) const;

    // Called when the user starts dragging the selection; answers the drag's token
    // (empty: no drag).
    std::function<std::string()> onStartDrag;
    // Called when the user presses a mouse button in the list (before the view acts).
    std::function<void()> onPressed;
    // Called whenever the selection changes, by the user or by code.
    std::function<void()> onSelectionChanged;
    // Called with a row the user opened (double click, Enter).
    std::function<void(int)> onOpenRow;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Watch(QAbstractItemView* view);
    void RunDrag();
    void OnHeaderClicked(int column);

    CFileSystemListModel model_;
    CFileSystemListCtrlDropTarget dropTarget_{this};
    // One delegate per view: a delegate's commit and close signals reach every view
    // that uses it, and each view may act only on its own editor. The icon view's
    // hands its commits to delegate_'s onCommit.
    CFileNameEditDelegate delegate_;
    CFileNameEditDelegate iconDelegate_;
    QStackedLayout* stack_ = nullptr;
    QListView* iconView_ = nullptr;
    QTreeView* detailsView_ = nullptr;
    ViewMode mode_ = ViewMode::LargeIcons;
    QPoint pressPoint_;
};
