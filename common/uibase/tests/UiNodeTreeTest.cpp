/*
 * Checks how CUiNodeTree turns a flat task list into linked nodes. Tasks builds a list from id and
 * parent id pairs, GenerateTree or AddTask consumes it, and Describe flattens the result into
 * strings that show both the links and the sibling order. The cases cover list order, deep chains,
 * the difference between null and empty parent ids, lists that must be refused, and the check
 * states that follow from the task flags.
 */
#include "TestTasks.h"

#include "uibase/CUiNodeTree.h"
#include "uibase/CountCheckedNodes.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace UIBaseTests {
namespace {

using TaskList = UIBase::CUiNodeTree::TaskList;
// The null string, not the empty one: an empty parent id would be looked up as the id of a task.
const Base::String kRoot = Base::String::Null();

Base::SmartPtr<TaskList> Tasks(std::initializer_list<std::pair<const char16_t*, Base::String>> entries) {
    auto list = Base::MakeSmart<TaskList>();
    // The third constructor argument is left out, so these tasks start with the checked flag at 1.
    for (const auto& [id, parent] : entries)
        list->Add(Base::MakeSmart<TestTask>(id, parent));
    return list;
}

// Each node as "id<parent", children before siblings, in the order the links hold them.
void Describe(UIBase::IUiNode* node, std::vector<std::string>& out) {
    for (UIBase::IUiNode* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        // The root's id is empty, so a task directly under it prints as "music<" with nothing
        // after the sign.
        out.push_back(child->get_ID().ToUtf8() + "<" + node->get_ID().ToUtf8());
        Describe(child, out);
    }
}

std::vector<std::string> Describe(const UIBase::CUiNodeTree& tree) {
    std::vector<std::string> out;
    Describe(tree.get_Root(), out);
    return out;
}

TEST(UiNodeTree, BuildsParentLinksWhateverTheListOrder) {
    auto tree = Base::MakeSmart<UIBase::CUiNodeTree>();
    // Each new child goes in front of its siblings. Adding docs, a, b, music therefore leaves
    // music before docs under the root, and b before a under docs.
    EXPECT_EQ(tree->GenerateTree(Tasks({{u"docs", kRoot}, {u"a", u"docs"}, {u"b", u"docs"}, {u"music", kRoot}})), 1);
    const std::vector<std::string> parentFirst = Describe(*tree);
    EXPECT_EQ(parentFirst, (std::vector<std::string>{"music<", "docs<", "b<docs", "a<docs"}));
    EXPECT_EQ(tree->get_Nodes()->get_Count(), 4);

    // The children first: "docs" is pulled in by "a" ahead of "music", which is
    // listed before it, so the root's children hold the reverse of that order.
    tree->GenerateTree(Tasks({{u"a", u"docs"}, {u"music", kRoot}, {u"b", u"docs"}, {u"docs", kRoot}}));
    EXPECT_EQ(Describe(*tree), (std::vector<std::string>{"music<", "docs<", "b<docs", "a<docs"}));
    // Here music is added first, then a pulls in docs, so docs ends up in front. Each GenerateTree
    // call starts from a new root, so nothing of the earlier trees shows.
    tree->GenerateTree(Tasks({{u"music", kRoot}, {u"a", u"docs"}, {u"b", u"docs"}, {u"docs", kRoot}}));
    EXPECT_EQ(Describe(*tree), (std::vector<std::string>{"docs<", "b<docs", "a<docs", "music<"}));
}

// The deepest task comes first, so adding t199 has to bring in its 199 missing ancestors in one
// go. The other list entries then find their ids in the dictionary and change nothing.
TEST(UiNodeTree, LongChainListedBottomUp) {
    auto list = Base::MakeSmart<TaskList>();
    std::vector<std::u16string> ids;
    for (int i = 0; i < 200; ++i)
        ids.push_back(u"t" + std::u16string(Base::String::Format(u"%d", i).View()));
    for (int i = 199; i >= 0; --i)
        list->Add(Base::MakeSmart<TestTask>(ids[i].c_str(), i == 0 ? kRoot : Base::String(ids[i - 1].c_str())));
    UIBase::CUiNodeTree tree;
    tree.GenerateTree(list);
    int depth = 0;
    // Walks down the first children. With no sibling on any level, a depth of 200 means that every
    // task hangs in the one chain.
    for (UIBase::IUiNode* node = tree.get_Root()->GetFirstChild(); node != nullptr; node = node->GetFirstChild()) {
        EXPECT_EQ(node->get_ID(), ids[depth].c_str());
        EXPECT_EQ(node->GetNextSibling(), nullptr);
        ++depth;
    }
    EXPECT_EQ(depth, 200);
}

TEST(UiNodeTree, EmptyParentIdIsAnIdNotTheRoot) {
    UIBase::CUiNodeTree tree;
    EXPECT_TRUE(Throws<Base::InvalidOperationException>(
        [&] { tree.GenerateTree(Tasks({{u"x", u""}})); },
        u"could not build tree, since node contains undefined parent!"));
    // The same object can be used again after a refused list. This time a task with the empty id
    // exists, so x has a parent to go under.
    tree.GenerateTree(Tasks({{u"x", u""}, {u"", kRoot}}));
    EXPECT_EQ(Describe(tree), (std::vector<std::string>{"<", "x<"}));
}

TEST(UiNodeTree, RefusesListsThatFormNoTree) {
    struct Case {
        const char* what;
        Base::SmartPtr<TaskList> list;
        const char16_t* message;
    };
    const char16_t* undefined = u"could not build tree, since node contains undefined parent!";
    const char16_t* self = u"could not build tree, since node references itself as parent!";
    const char16_t* loop = u"could not build tree, since its parents form a loop!";
    // The last case starts outside the loop: leaf leads to a, a to b, and b back to a. Comparing
    // parents with the starting task alone would not notice this, so the whole chain has to be
    // checked.
    const Case cases[] = {
        {"undefined parent", Tasks({{u"a", kRoot}, {u"b", u"nobody"}}), undefined},
        {"own parent", Tasks({{u"a", u"a"}}), self},
        {"two in a loop", Tasks({{u"a", u"b"}, {u"b", u"a"}}), loop},
        {"three in a loop", Tasks({{u"r", kRoot}, {u"a", u"c"}, {u"b", u"a"}, {u"c", u"b"}}), loop},
        {"a loop above a good task", Tasks({{u"leaf", u"a"}, {u"a", u"b"}, {u"b", u"a"}}), loop},
    };
    for (const Case& c : cases) {
        UIBase::CUiNodeTree tree;
        EXPECT_TRUE(Throws<Base::InvalidOperationException>([&] { tree.GenerateTree(c.list); }, c.message))
            << c.what;
    }

    // The tree built before the bad entry stays.
    UIBase::CUiNodeTree tree;
    // r is complete before a is reached. The loop of a and b is found before either gets a node,
    // so r is the one node left.
    EXPECT_TRUE(Throws<Base::InvalidOperationException>(
        [&] { tree.GenerateTree(Tasks({{u"r", kRoot}, {u"a", u"b"}, {u"b", u"a"}})); }, loop));
    EXPECT_EQ(Describe(tree), (std::vector<std::string>{"r<"}));
}

TEST(UiNodeTree, NullsAndRepeats) {
    UIBase::CUiNodeTree tree;
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([&] { tree.GenerateTree(nullptr); }, u"TaskList is NULL"));
    auto list = Tasks({{u"a", kRoot}});
    // GenerateTree skips a null entry, whereas AddTask, called directly below, refuses a null
    // task.
    list->Insert(0, nullptr);
    // This entry names itself as parent, which would be refused if it were examined. The known id
    // is noticed first.
    list->Add(Base::MakeSmart<TestTask>(u"a", u"a")); // same id again: nothing happens
    tree.GenerateTree(list);
    EXPECT_EQ(Describe(tree), (std::vector<std::string>{"a<"}));
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([&] { tree.AddTask(list, nullptr); }, u"Argument task is NULL"));
}

TEST(UiNodeTree, TaskFlagsDriveTheFirstStates) {
    auto list = Tasks({{u"docs", kRoot}, {u"music", kRoot}});
    list->Add(Base::MakeSmart<TestTask>(u"a", u"docs", 1));
    list->Add(Base::MakeSmart<TestTask>(u"b", u"docs", 0));
    list->Add(Base::MakeSmart<TestTask>(u"song", u"music", 0));
    UIBase::CUiNodeTree tree;
    tree.GenerateTree(list);
    // docs is partly checked and a is checked, which makes 2. music starts with flag 1, but its
    // one child song is unchecked, so neither counts. With leavesOnly a is left.
    EXPECT_EQ(UIBase::CountCheckedNodes(tree.get_Root(), false), 2);
    EXPECT_EQ(UIBase::CountCheckedNodes(tree.get_Root(), true), 1);
    EXPECT_EQ(list->get_Item(1)->get_Checked(), 0) << "music has no checked child";
    EXPECT_EQ(tree.get_Nodes()->get_Item(u"docs")->GetCheckState(), UIBase::IUiNode::PartlyChecked);
}

} // namespace
} // namespace UIBaseTests
