// The node tree control over the node model: order, states and clicks on the boxes.
#include "platform/WindowMessage.h"
#include "uibase/CContainerUiNode.h"
#include "uibase/CUiNode.h"
#include "uilib/MessageTarget.h"
#include "uilib/UiNodeTreeCtrl.h"
#include "uilib/WindowHandles.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace UILib;

// Drives the node tree control with real mouse clicks over a small model and checks three places
// that must agree: the check state shown, the flag stored in each node, and the message sent to
// the host. TreeFixture builds the model first, then hands its root to the control, which creates
// the items from it. A click on a box changes the items and the nodes behind them, and tells the
// host which node was clicked. The host gets that message through the event loop, so processEvents
// comes before its list is read.
class FlagNode : public UIBase::CUiNode {
public:
    FlagNode(bool checked, const char16_t* name, std::int64_t size = 0) : model(checked), name(name), size(size) {}
    bool GetModelChecked() override { return model; }
    void SetModelChecked(bool checked) override { model = checked; }
    Base::String get_ID() override { return Base::String(); }
    Base::SmartPtr<Base::List<Base::String>> get_Items() override { return nullptr; }
    Base::String get_DisplayName() override { return name; }
    Base::String get_Text1() override { return Base::String(); }
    Base::String get_Text2() override { return Base::String(); }
    std::int64_t get_Size() override { return size; }
    HICON get_Icon() override { return 0; }
    HICON get_Icon2() override { return 0; }
    bool model;
    Base::String name;
    std::int64_t size;
};

// Keeps the number and wParam of each message in order of arrival; wParam is where the control
// puts the clicked node.
class Host : public QWidget, public IMessageTarget {
public:
    LRESULT OnWindowMessage(Platform::CWindowMessage& message) override {
        messages.push_back({message.message, message.wParam});
        return 0;
    }
    std::vector<std::pair<UINT, WPARAM>> messages;
};

struct TreeFixture {
    // host is declared before tree, so it is fully built when its address is passed here.
    TreeFixture() : root(new UIBase::CContainerUiNode), tree(new CUiNodeTreeCtrl(&host)) {
        folder = new FlagNode(false, u"Folder");
        root->AddChild(Base::SmartPtr<UIBase::CUiNode>(folder));
        // The pointers in leaves and folder are borrowed: the nodes belong to their parents and
        // live as long as root does.
        for (const char16_t* name : {u"first", u"second", u"third"})
            leaves.push_back(static_cast<FlagNode*>(folder->AddChild(Base::SmartPtr<UIBase::CUiNode>(new FlagNode(false, name, 0))).get()));
        // Set before SetRoot, so the items start with one leaf of three checked and the folder
        // partly checked.
        leaves[1]->model = true;
        root->AddChild(Base::SmartPtr<UIBase::CUiNode>(new FlagNode(true, u"Data", 2048)));
        // The host needs a handle before the first click, or the control's message could not reach
        // it.
        CWindowHandles::Register(&host);
        host.resize(300, 300);
        tree->setGeometry(host.rect());
        tree->InitializeImageLists();
        tree->SetRoot(root.get());
        // A collapsed folder's children have no rectangle on screen, so ClickBox could not hit
        // them.
        tree->expandAll();
        host.show();
    }
    QTreeWidgetItem* FolderItem() { return tree->topLevelItem(0); }
    void ClickBox(QTreeWidgetItem* item) {
        // The click goes to the viewport because item views take mouse input there and
        // CheckBoxRect is used in its coordinates.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->CheckBoxRect(item).center());
    }
    Qt::CheckState State(QTreeWidgetItem* item) { return item->checkState(0); }

    Host host;
    Base::SmartPtr<UIBase::CContainerUiNode> root;
    FlagNode* folder;
    std::vector<FlagNode*> leaves;
    CUiNodeTreeCtrl* tree;
};

TEST(UiNodeTreeCtrl, ShowsChildrenInTheOrderTheyWereAddedWithStatesAndSizes) {
    TreeFixture f;
    ASSERT_EQ(f.tree->topLevelItemCount(), 2);
    EXPECT_EQ(f.FolderItem()->text(0), QStringLiteral("Folder"));
    // A size above 0 is added to the name in brackets. The rest of the text is left open, so the
    // test does not depend on how 2048 is formatted; nodes of size 0 show the bare name.
    EXPECT_TRUE(f.tree->topLevelItem(1)->text(0).startsWith(QStringLiteral("Data (")));
    ASSERT_EQ(f.FolderItem()->childCount(), 3);
    EXPECT_EQ(f.FolderItem()->child(0)->text(0), QStringLiteral("first"));
    EXPECT_EQ(f.FolderItem()->child(2)->text(0), QStringLiteral("third"));
    // The folder's own flag is false; the partial state comes from its children.
    EXPECT_EQ(f.State(f.FolderItem()), Qt::PartiallyChecked);
    EXPECT_EQ(f.State(f.FolderItem()->child(1)), Qt::Checked);
    EXPECT_EQ(CUiNodeTreeCtrl::NodeOf(f.FolderItem()), static_cast<UIBase::IUiNode*>(f.folder));
}

TEST(UiNodeTreeCtrl, APartlyCheckedBoxUnchecksItsSubtreeWhenClicked) {
    TreeFixture f;
    // From partly checked, a click goes to unchecked, not to checked.
    f.ClickBox(f.FolderItem());
    EXPECT_EQ(f.State(f.FolderItem()), Qt::Unchecked);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(f.State(f.FolderItem()->child(i)), Qt::Unchecked) << i;
    EXPECT_FALSE(f.leaves[1]->model);
    QCoreApplication::processEvents();
    // One click gives one message for the whole subtree, naming the folder and not the leaf that
    // changed.
    ASSERT_EQ(f.host.messages.size(), 1u);
    EXPECT_EQ(f.host.messages[0].first, CUiNodeTreeCtrl::CheckChangedMessage);
    // The cast to IUiNode comes first because wParam carries the interface pointer, whose address
    // may differ from that of the FlagNode.
    EXPECT_EQ(f.host.messages[0].second, static_cast<WPARAM>(reinterpret_cast<std::uintptr_t>(static_cast<UIBase::IUiNode*>(f.folder))));

    // Checking the leaves one by one: the folder becomes partly checked, then checked.
    f.ClickBox(f.FolderItem()->child(0));
    // One leaf of three is checked here; the folder turns checked when the third follows.
    EXPECT_EQ(f.State(f.FolderItem()), Qt::PartiallyChecked);
    f.ClickBox(f.FolderItem()->child(1));
    f.ClickBox(f.FolderItem()->child(2));
    EXPECT_EQ(f.State(f.FolderItem()), Qt::Checked);
    // The folder's stored flag follows its leaves, though its own box was not clicked again.
    EXPECT_TRUE(f.folder->model);
}

TEST(UiNodeTreeCtrl, AClickBesideTheBoxChangesNothing) {
    TreeFixture f;
    const QRect text = f.tree->visualItemRect(f.FolderItem());
    // Still inside the folder's row, 5 pixels from its right edge, so the row is hit but the box
    // is not.
    QTest::mouseClick(f.tree->viewport(), Qt::LeftButton, {}, QPoint(text.right() - 5, text.center().y()));
    EXPECT_EQ(f.State(f.FolderItem()), Qt::PartiallyChecked);
    // Gives a wrongly posted message the chance to arrive; without this the empty list would prove
    // nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.host.messages.empty());
}

} // namespace
