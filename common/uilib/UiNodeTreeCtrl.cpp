/*
 * Mirrors a tree of IUiNode objects as tree items, each holding a bare pointer to its node. The
 * nodes own the check state and the items only display it: a click on a box toggles the node, the
 * affected items are read again from their nodes, and the parent window is told by a posted
 * message. Code that changes a node's state elsewhere must call RefreshItemState or RefreshSubtree
 * for the boxes to follow.
 */
#include "uilib/UiNodeTreeCtrl.h"

#include "platform/Util.h"
#include "platform/WindowMessages.h"
#include "uibase/ToggleCheckState.h"
#include "uilib/QtIcon.h"
#include "uilib/QtText.h"
#include "uilib/WindowHandles.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace UILib {
namespace {

constexpr int NodeRole = Qt::UserRole;

Qt::CheckState ToQt(int state) {
    switch (state) {
    case UIBase::IUiNode::Checked: return Qt::Checked;
    case UIBase::IUiNode::PartlyChecked: return Qt::PartiallyChecked;
    default: return Qt::Unchecked;
    }
}

QString ItemText(UIBase::IUiNode* node) {
    const Base::String name = node->get_DisplayName();
    const std::int64_t size = node->get_Size();
    // A size of zero or less, or one that formats to nothing, shows the name alone.
    if (size > 0) {
        const Base::String formatted = Platform::CUtil::FormatByteSize(static_cast<std::uint64_t>(size));
        if (!formatted.IsNullOrEmpty())
            return ToQString(Base::String::Format(u"%s (%s)", name, formatted));
    }
    return ToQString(name);
}

} // namespace

CUiNodeTreeCtrl::CUiNodeTreeCtrl(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
}

BOOL CUiNodeTreeCtrl::InitializeImageLists() {
    setIconSize(QSize(16, 16));
    return TRUE;
}

void CUiNodeTreeCtrl::SetRoot(UIBase::IUiNode* root) {
    // The old items go first, as they point to nodes of the previous root. A null root leaves the
    // control empty.
    clear();
    root_ = root;
    if (root_ != nullptr)
        FillTree(root_, nullptr);
}

// Adds to what is there without clearing, so a second call for the same parent would show its
// children twice. Each level of nodes is one level of recursion.
void CUiNodeTreeCtrl::FillTree(UIBase::IUiNode* parent, QTreeWidgetItem* parentItem) {
    for (UIBase::IUiNode* child = parent->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        auto* item = new QTreeWidgetItem;
        item->setText(0, ItemText(child));
        item->setIcon(0, IconFromHandle(child->get_Icon()));
        // The box is ours to toggle: Qt must not cycle it through its own states.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        // NodeOf reads this pointer back unchecked, so the nodes must outlive the items.
        item->setData(0, NodeRole, QVariant::fromValue(static_cast<void*>(child)));
        item->setData(0, Qt::CheckStateRole, ToQt(child->GetCheckState()));
        // Children are held newest first; inserting each at the front shows them oldest first.
        if (parentItem != nullptr)
            parentItem->insertChild(0, item);
        else
            insertTopLevelItem(0, item);
        FillTree(child, item);
    }
}

UIBase::IUiNode* CUiNodeTreeCtrl::NodeOf(const QTreeWidgetItem* item) {
    return item == nullptr ? nullptr : static_cast<UIBase::IUiNode*>(item->data(0, NodeRole).value<void*>());
}

void CUiNodeTreeCtrl::RefreshItemState(QTreeWidgetItem* item) {
    if (UIBase::IUiNode* node = NodeOf(item))
        item->setData(0, Qt::CheckStateRole, ToQt(node->GetCheckState()));
}

void CUiNodeTreeCtrl::RefreshDescendants(QTreeWidgetItem* item) {
    RefreshItemState(item);
    for (int i = 0; i < item->childCount(); ++i)
        RefreshDescendants(item->child(i));
}

void CUiNodeTreeCtrl::RefreshSubtree(QTreeWidgetItem* item) {
    if (item == nullptr)
        return;
    RefreshDescendants(item);
    // A change below can make an ancestor partly checked, or end that, so each one up to the top
    // level is read again. Siblings outside the subtree keep their boxes.
    for (QTreeWidgetItem* up = item->parent(); up != nullptr; up = up->parent())
        RefreshItemState(up);
}

// Rebuilds the options the style lays an item out by and asks it where the box goes. Text, icon
// and icon size have to match what is drawn, or the clickable area would drift away from the
// visible box. The item must not be null.
QRect CUiNodeTreeCtrl::CheckBoxRect(QTreeWidgetItem* item) const {
    const QModelIndex index = indexFromItem(item);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.checkState = static_cast<Qt::CheckState>(item->data(0, Qt::CheckStateRole).toInt());
    option.text = item->text(0);
    if (!item->icon(0).isNull()) {
        option.features |= QStyleOptionViewItem::HasDecoration;
        option.icon = item->icon(0);
        option.decorationSize = iconSize();
    }
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
}

void CUiNodeTreeCtrl::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    QTreeWidgetItem* item = itemAt(pos);
    // Other buttons, empty space and clicks beside the box get the normal handling, such as
    // selection. A click on the box skips it, so the selection stays as it was.
    if (event->button() != Qt::LeftButton || item == nullptr || !CheckBoxRect(item).contains(pos)) {
        QTreeWidget::mousePressEvent(event);
        return;
    }
    UIBase::IUiNode* node = NodeOf(item);
    if (node != nullptr) {
        UIBase::ToggleCheckState(node);
        RefreshSubtree(item);
    }
    // Posted after the toggle and redraw, so the receiver finds the new state, but it runs later
    // and the node must still exist then. The handle is 0 if the parent was never registered with
    // CWindowHandles.
    Platform::PostMessage(CWindowHandles::HandleOf(parentWidget()), CheckChangedMessage,
                          static_cast<WPARAM>(reinterpret_cast<std::uintptr_t>(node)), 0);
    event->accept();
}

} // namespace UILib
