/*
 * Puts one model behind an icon view and a details tree and keeps the two interchangeable: they
 * share the tree's selection model, and a stacked layout shows one at a time. Sorting goes through
 * the model and selecting through the shared selection, so both survive a change of view. Mouse
 * and drag events of the current view's viewport pass through eventFilter, which starts drags by
 * way of RunDrag and hands incoming ones to the drop target. The owner is reached through optional
 * callbacks, each tested before it is called.
 */
#include "filebrowser/CFileSystemListCtrl.h"

#include "filebrowser/CFileDrag.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QMouseEvent>
#include <QStackedLayout>
#include <QTreeView>

CFileSystemListCtrl::CFileSystemListCtrl(QWidget* parent) : QWidget(parent) {
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    iconView_ = new QListView(this);
    detailsView_ = new QTreeView(this);
    detailsView_->setRootIsDecorated(false);
    detailsView_->setUniformRowHeights(true);
    detailsView_->setItemsExpandable(false);
    detailsView_->setModel(&model_);
    iconView_->setModel(&model_);
    // This must follow both setModel calls: setModel gives a view a fresh selection model, and a
    // shared one is accepted only when it belongs to the same model.
    iconView_->setSelectionModel(detailsView_->selectionModel());
    iconView_->setResizeMode(QListView::Adjust);
    iconView_->setWordWrap(true);
    QHeaderView* header = detailsView_->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // Wide enough for the locale's short date and time and the longer type names.
    for (int column : {0, 1, 2, 3})
        header->resizeSection(column, column == 0 ? 300 : column == 3 ? 90 : 165);
    // The selection model is shared, so this one connection reports changes made in either view.
    connect(detailsView_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (onSelectionChanged)
            onSelectionChanged();
    });
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) { OnHeaderClicked(column); });
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(iconView_), static_cast<QAbstractItemView*>(detailsView_)}) {
        Watch(view);
        stack_->addWidget(view);
    }
    // Watch has just given both views delegate_, so the icon view's own delegate has to be set
    // after the loop.
    iconView_->setItemDelegate(&iconDelegate_);
    // delegate_.onCommit is looked up at each commit, so a handler assigned after construction
    // serves the icon view too. With none set the answer is true.
    iconDelegate_.onCommit = [this](int row, const Base::String& text) {
        return !delegate_.onCommit || delegate_.onCommit(row, text);
    };
    SetViewMode(ViewMode::LargeIcons);
    Sort(0, 1);
}

CFileSystemListCtrl::~CFileSystemListCtrl() {
    // The views use the model and the delegate, members that go before the base
    // class would delete its children: the views go first, unwatched.
    iconView_->viewport()->removeEventFilter(this);
    // eventFilter calls CurrentView(), which must not be reached while the views are being
    // destroyed.
    detailsView_->viewport()->removeEventFilter(this);
    // Clearing both callbacks keeps an editor still open in a dying view from calling the owner's
    // rename handler.
    delegate_.onCommit = nullptr;
    iconDelegate_.onCommit = nullptr;
    delete iconView_;
    delete detailsView_;
}

void CFileSystemListCtrl::Watch(QAbstractItemView* view) {
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The views share one selection: a click, Ctrl-click or arrow key in any of them
    // selects the whole item, every column of its row.
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Only the platform's edit key starts a rename from the view itself; a double click is left
    // free to activate the row. EditName starts one from code.
    view->setEditTriggers(QAbstractItemView::EditKeyPressed);
    view->setItemDelegate(&delegate_);
    view->setTextElideMode(Qt::ElideMiddle);
    // Drags are started and received here, with the drag slots; Qt's own item moves
    // stay off.
    view->setDragEnabled(false);
    view->setAcceptDrops(true);
    view->viewport()->setAcceptDrops(true);
    view->viewport()->installEventFilter(this);
    connect(view, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        if (onOpenRow)
            onOpenRow(index.row());
    });
}

void CFileSystemListCtrl::SetViewMode(ViewMode mode) {
    mode_ = mode;
    if (mode == ViewMode::Details) {
        stack_->setCurrentWidget(detailsView_);
        return;
    }
    // Both icon modes use the same QListView. The mode is set first because setViewMode resets
    // properties such as flow, movement and grid size that were not set explicitly; the empty
    // QSize in the small mode means no fixed grid.
    const bool large = mode == ViewMode::LargeIcons;
    iconView_->setViewMode(large ? QListView::IconMode : QListView::ListMode);
    iconView_->setFlow(large ? QListView::LeftToRight : QListView::TopToBottom);
    iconView_->setWrapping(true);
    iconView_->setIconSize(large ? QSize(32, 32) : QSize(16, 16));
    iconView_->setGridSize(large ? QSize(112, 76) : QSize());
    iconView_->setMovement(QListView::Static);
    // The list view ties its drops to its movement and turns them off for static
    // items: drops are taken here all the same, and its own drags stay off.
    iconView_->setDragEnabled(false);
    iconView_->setAcceptDrops(true);
    iconView_->viewport()->setAcceptDrops(true);
    stack_->setCurrentWidget(iconView_);
}

QAbstractItemView* CFileSystemListCtrl::CurrentView() const {
    return mode_ == ViewMode::Details ? static_cast<QAbstractItemView*>(detailsView_) : iconView_;
}

BOOL CFileSystemListCtrl::ShowFolder(const Base::String& path) {
    // Painting is held back so that the emptied and refilled list does not flicker. It is turned
    // on again on failure too, when the model is left empty.
    setUpdatesEnabled(false);
    const BOOL shown = model_.ShowFolder(path);
    // The model has already ordered a new folder by name; this call also puts the header arrow
    // back on column 0, which the model cannot do.
    if (shown)
        Sort(0, 1);
    setUpdatesEnabled(true);
    update();
    return shown;
}

int CFileSystemListCtrl::Sort(int column, int ascending) {
    model_.sort(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    detailsView_->header()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    return 1;
}

void CFileSystemListCtrl::OnHeaderClicked(int column) {
    CurrentView()->setFocus();
    // A click on the sorted column reverses it, and another column starts ascending. Sorted by 0,
    // a click on 2 gives column 2 ascending, and a second click on 2 gives it descending.
    if (column == model_.get_SortColumn())
        Sort(column, model_.get_SortAscending() ? 0 : 1);
    else
        Sort(column, 1);
}

std::vector<int> CFileSystemListCtrl::SelectedRows() const {
    std::vector<int> rows;
    // An item counts as selected by its name column, whichever view selected it.
    const QItemSelectionModel* selection = detailsView_->selectionModel();
    for (int row = 0; row < model_.rowCount(); ++row)
        if (selection->isSelected(model_.index(row, 0)))
            rows.push_back(row);
    return rows;
}

void CFileSystemListCtrl::SelectRow(int row, bool add) {
    const QModelIndex index = model_.index(row, 0);
    QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::Select | QItemSelectionModel::Rows;
    if (!add)
        flags |= QItemSelectionModel::Clear;
    detailsView_->selectionModel()->select(index, flags);
    // NoUpdate moves the keyboard position without touching the selection made above, so adding a
    // row keeps the earlier ones.
    detailsView_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

void CFileSystemListCtrl::SelectAll() { CurrentView()->selectAll(); }

void CFileSystemListCtrl::EditName(int row) {
    const QModelIndex index = model_.index(row, 0);
    if (!index.isValid())
        return;
    CurrentView()->setFocus();
    CurrentView()->scrollTo(index);
    // The row becomes the only selected one, so the edited name and the selection agree.
    detailsView_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                               QItemSelectionModel::Rows);
    CurrentView()->edit(index);
}

int CFileSystemListCtrl::RowAt(QPoint point) const {
    const QModelIndex index = CurrentView()->indexAt(point);
    return index.isValid() ? index.row() : -1;
}

bool CFileSystemListCtrl::eventFilter(QObject* watched, QEvent* event) {
    // The hidden view's viewport is watched as well, but points and rows are worked out against
    // the current view only.
    if (watched != CurrentView()->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        pressPoint_ = mouse->position().toPoint();
        if (onPressed)
            onPressed();
        return false; // the view selects the row as usual
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A drag needs the left button held, a press that began on a row, and enough travel. A
        // press at (50, 50) moved to (56, 55) has gone 6 + 5 = 11, which passes Qt's default
        // distance of 10. Until then the view handles the move itself.
        if ((mouse->buttons() & Qt::LeftButton) == 0 || RowAt(pressPoint_) < 0 ||
            (mouse->position().toPoint() - pressPoint_).manhattanLength() < QApplication::startDragDistance())
            return false;
        RunDrag();
        // The move is consumed even when RunDrag started nothing, so the view does not turn it
        // into a selection change.
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::DragLeave:
        return CFileDrag::Dispatch(event, dropTarget_);
    default:
        return false;
    }
}

void CFileSystemListCtrl::RunDrag() {
    if (!onStartDrag)
        return;
    // The owner prepares the drag and names it by a token; an empty one cancels before any drag
    // begins. The picture comes from the item under the press point, not the current cursor
    // position.
    const std::string token = onStartDrag();
    if (token.empty())
        return;
    const QModelIndex index = CurrentView()->indexAt(pressPoint_);
    CFileDrag::Run(this, token, index.data(Qt::DecorationRole).value<QIcon>().pixmap(32, 32));
}
