/*
 * Exercises the tri-state check logic on small trees linked by hand with AddChild. The UiNode
 * cases mostly use Folder, where a FlagNode's model flag stands for the stored setting, so a case
 * can compare the state a node reports with the flag behind it. The expected flow is that a leaf
 * takes its first state from its model, a parent derives its state from its children, and a change
 * spreads down the subtree and up to the root. The BaseTask cases repeat this with task objects as
 * the model.
 */
#include "TestTasks.h"

#include "base/Exception.h"
#include "uibase/CBaseTaskUiNode.h"
#include "uibase/CContainerUiNode.h"
#include "uibase/CountCheckedNodes.h"
#include "uibase/ToggleCheckState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace UIBaseTests {
namespace {

using UIBase::IUiNode;
constexpr int U = IUiNode::Unchecked, P = IUiNode::PartlyChecked, C = IUiNode::Checked;

// Follows the sibling links, so the names come out in link order, not in order of addition. The
// parent must not be null.
std::vector<std::string> ChildNames(IUiNode* parent) {
    std::vector<std::string> names;
    for (IUiNode* child = parent->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
        names.push_back(child->get_DisplayName().ToUtf8());
    return names;
}

// Root -> folder -> (a, b): the shape of the check-propagation cases.
struct Folder {
    // The flags go to the two leaves. The folder's own flag starts false, so a true value found
    // there later was written by the node logic.
    explicit Folder(bool a_checked = false, bool b_checked = false)
        : root(Base::MakeSmart<UIBase::CContainerUiNode>()), folder(Base::MakeSmart<FlagNode>(false, u"folder")),
          a(Base::MakeSmart<FlagNode>(a_checked, u"a")), b(Base::MakeSmart<FlagNode>(b_checked, u"b")) {
        root->AddChild(folder);
        folder->AddChild(a);
        folder->AddChild(b);
    }
    Base::SmartPtr<UIBase::CUiNode> root;
    Base::SmartPtr<FlagNode> folder, a, b;
};

TEST(UiNode, ChildrenStandInReverseOrderOfAddition) {
    auto root = Base::MakeSmart<UIBase::CContainerUiNode>();
    // AddChild returns the node it was given, now linked, which lets the parent be checked in the
    // same expression.
    for (const char16_t* name : {u"first", u"second", u"third"})
        EXPECT_EQ(root->AddChild(Base::MakeSmart<FlagNode>(true, name))->GetParent(), root.get());
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"third", "second", "first"}));
    EXPECT_EQ(root->GetParent(), nullptr);
    EXPECT_TRUE(root->GetFirstChild()->GetFirstChild() == nullptr);
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([&] { root->AddChild(nullptr); }, u"Argument child is NULL"));
}

TEST(UiNode, FirstStateComesFromTheModelAndParentsFollowTheirChildren) {
    Folder none;
    EXPECT_EQ(none.root->GetCheckState(), U);
    EXPECT_EQ(none.folder->GetCheckState(), U);
    EXPECT_FALSE(none.folder->model);

    // With a checked and b unchecked the folder is partly checked. The root's single child is then
    // partly checked, so the root is too.
    Folder one(true, false);
    EXPECT_EQ(one.folder->GetCheckState(), P);
    EXPECT_TRUE(one.folder->model) << "a partly checked parent counts as checked in its model";
    EXPECT_EQ(one.root->GetCheckState(), P);

    // The root is read without touching the folder first, so its state has to be worked out
    // through both levels.
    Folder both(true, true);
    EXPECT_EQ(both.root->GetCheckState(), C);
    EXPECT_EQ(both.a->writes, 0) << "reading a leaf's state writes nothing back";
}

TEST(UiNode, CheckingPropagatesUpAndDown) {
    Folder f;
    // Nothing has been read yet, so the change must reach the folder and the root even though no
    // state was asked for before.
    f.a->SetCheckState(C);
    EXPECT_EQ(f.folder->GetCheckState(), P);
    EXPECT_TRUE(f.folder->model);
    EXPECT_EQ(f.root->GetCheckState(), P);
    f.b->SetCheckState(C);
    EXPECT_EQ(f.folder->GetCheckState(), C);
    EXPECT_EQ(f.root->GetCheckState(), C);

    // Going down from the root must clear the states and also the model flags of the folder and
    // both leaves.
    f.root->SetCheckState(U);
    for (FlagNode* node : {f.folder.get(), f.a.get(), f.b.get()}) {
        EXPECT_EQ(node->GetCheckState(), U);
        EXPECT_FALSE(node->model);
    }
    // The folder is the root's one child, so checking it makes the root fully checked, not partly.
    f.folder->SetCheckState(C);
    EXPECT_TRUE(f.a->model && f.b->model);
    EXPECT_EQ(f.root->GetCheckState(), C);
}

TEST(UiNode, OnlyCheckedAndUncheckedCanBeSet) {
    Folder f(true, false);
    const int writes = f.a->writes;
    // PartlyChecked can be read but not set, because it results from a mix of children. The
    // unchanged write counter shows that a refused value does not even rewrite the old flag.
    for (int state : {0, P, 4, -1})
        f.a->SetCheckState(state);
    EXPECT_EQ(f.a->GetCheckState(), C);
    EXPECT_EQ(f.a->writes, writes);
}

TEST(UiNode, ClickUnchecksAPartlyCheckedNode) {
    Folder f(true, false);
    ASSERT_EQ(f.folder->GetCheckState(), P);
    EXPECT_EQ(UIBase::ToggleCheckState(f.folder), U);
    EXPECT_FALSE(f.a->model);
    EXPECT_EQ(f.root->GetCheckState(), U);
    EXPECT_EQ(UIBase::ToggleCheckState(f.folder), C) << "an unchecked node becomes checked";
    EXPECT_TRUE(f.a->model && f.b->model);
    // Only a is cleared here. b is still checked from the click before, which leaves the folder
    // partly checked.
    EXPECT_EQ(UIBase::ToggleCheckState(f.a), U) << "and a checked one unchecked";
    EXPECT_EQ(f.folder->GetCheckState(), P);
    EXPECT_EQ(UIBase::ToggleCheckState(nullptr), 0);
}

// A leaf becomes checked when the mask shares a bit with its type mask and unchecked when it
// shares none. With the default type mask 2, mask 6 gives 6 & 2 = 2 and checks a, while mask 1
// gives 1 & 2 = 0 and unchecks b.
TEST(UiNode, SetCheckByMaskChangesLeavesOnly) {
    Folder f(false, true);
    f.folder->SetCheckByMask(0);
    EXPECT_EQ(f.b->GetCheckState(), C) << "a node with children ignores the mask";
    f.a->SetCheckByMask(6); // shares bit 2 with the default type mask
    EXPECT_EQ(f.a->GetCheckState(), C);
    f.b->SetCheckByMask(1);
    EXPECT_EQ(f.b->GetCheckState(), U);
}

TEST(UiNode, CountCheckedNodes) {
    Folder f(true, false);
    // The root adds 0, the partly checked folder 1, a 1 and the unchecked b 0. With leavesOnly the
    // folder drops out and a alone is left.
    EXPECT_EQ(UIBase::CountCheckedNodes(f.root, false), 2) << "the partly checked folder and the leaf";
    EXPECT_EQ(UIBase::CountCheckedNodes(f.root, true), 1);
    f.root->SetCheckState(U);
    EXPECT_EQ(UIBase::CountCheckedNodes(f.root, false), 0);
    f.root->SetCheckState(C);
    EXPECT_EQ(UIBase::CountCheckedNodes(f.root, false), 3);
    EXPECT_EQ(UIBase::CountCheckedNodes(f.folder, false), 3) << "a node with a parent counts itself";
    EXPECT_EQ(UIBase::CountCheckedNodes(nullptr, false), 0);
    // This root reports Checked although it has no children, so the 0 comes from its missing
    // parent and not from its state.
    auto lone = Base::MakeSmart<UIBase::CContainerUiNode>();
    EXPECT_EQ(UIBase::CountCheckedNodes(lone, false), 0) << "the root never counts itself";
}

TEST(UiNode, ContainerRoot) {
    auto root = Base::MakeSmart<UIBase::CContainerUiNode>();
    EXPECT_EQ(root->get_DisplayName(), u"Root");
    EXPECT_EQ(root->get_ID(), u"");
    EXPECT_FALSE(root->get_ID().IsNull());
    EXPECT_TRUE(root->get_Items().IsNull());
    // -1 is the value for an unknown size. Views show a size only when it is greater than 0, so
    // the root gets none.
    EXPECT_EQ(root->get_Size(), -1);
    EXPECT_EQ(root->get_Icon(), 0u);
    EXPECT_EQ(root->get_Icon2(), 0u);
    EXPECT_EQ(root->GetTypeMask(), 2);
    EXPECT_EQ(root->GetCheckState(), C) << "a childless root is checked by its own flag";
    root->SetCheckState(U);
    EXPECT_FALSE(root->GetModelChecked());
}

// Strings must be empty but not null. For the parent id this matters: a null one would put the
// task directly under the root, while an empty one makes the tree look for a task whose id is
// empty.
TEST(BaseTask, DefaultsOfAnUntouchedTask) {
    auto task = Base::MakeSmart<PlainTask>();
    EXPECT_EQ(task->get_ID(), u"");
    EXPECT_FALSE(task->get_ID().IsNull());
    EXPECT_EQ(task->get_ParentID(), u"");
    EXPECT_FALSE(task->get_ParentID().IsNull());
    for (const Base::String& text : {task->get_DisplayName(), task->get_Text1(), task->get_Text2()})
        EXPECT_TRUE(!text.IsNull() && text.get_Length() == 0);
    EXPECT_EQ(task->get_TypeMask(), 2);
    // An assertion that stops the test, since the next line goes through this pointer.
    ASSERT_FALSE(task->get_Items().IsNull());
    EXPECT_EQ(task->get_Items()->get_Count(), 0);
    EXPECT_EQ(task->get_Value1(), -1);
    EXPECT_EQ(task->get_Size(), -1);
    EXPECT_EQ(task->get_Value2(), 1);
    EXPECT_EQ(task->get_Checked(), 1);
}

TEST(BaseTask, NodeForwardsToItsTaskAndKeepsTheFlagInStep) {
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([] { Base::MakeSmart<UIBase::CBaseTaskUiNode>(nullptr); },
                                                    u"Argument task is NULL"));
    // The parent's flag starts at 1, the constructor's default, so the 0 expected further down
    // proves that the node wrote to its task.
    auto parentTask = Base::MakeSmart<TestTask>(u"p", Base::String::Null());
    auto firstTask = Base::MakeSmart<TestTask>(u"one", u"p", 0);
    auto secondTask = Base::MakeSmart<TestTask>(u"two", u"p", 0);
    secondTask->SetTypeMask(8);
    auto root = Base::MakeSmart<UIBase::CContainerUiNode>();
    auto parent = root->AddChild(Base::MakeSmart<UIBase::CBaseTaskUiNode>(parentTask));
    auto first = parent->AddChild(Base::MakeSmart<UIBase::CBaseTaskUiNode>(firstTask));
    auto second = parent->AddChild(Base::MakeSmart<UIBase::CBaseTaskUiNode>(secondTask));

    EXPECT_EQ(first->get_ID(), u"one");
    EXPECT_EQ(second->GetTypeMask(), 8);
    EXPECT_EQ(first->get_Items(), firstTask->get_Items());
    EXPECT_EQ(first->GetCheckState(), U) << "a task whose flag is 0 shows unchecked";
    EXPECT_EQ(parent->GetCheckState(), U);
    EXPECT_EQ(parentTask->get_Checked(), 0) << "an unchecked parent writes 0 to its task";

    // One of two children is now checked. The parent becomes partly checked, and since a task's
    // flag has no middle value, its task gets 1.
    first->SetCheckState(C);
    EXPECT_EQ(firstTask->get_Checked(), 1);
    EXPECT_EQ(parent->GetCheckState(), P);
    EXPECT_EQ(parentTask->get_Checked(), 1);
    parent->SetCheckState(U);
    EXPECT_EQ(firstTask->get_Checked() + secondTask->get_Checked() + parentTask->get_Checked(), 0);
    // The mask equals the type mask set above, 8 & 8 = 8, so this leaf is checked.
    second->SetCheckByMask(8);
    EXPECT_EQ(secondTask->get_Checked(), 1);
}

} // namespace
} // namespace UIBaseTests
