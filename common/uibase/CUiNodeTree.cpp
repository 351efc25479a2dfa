/*
 * Builds a tree of nodes from a flat task list in which tasks name their parents by id. For each
 * task it collects the ancestors not yet in the tree, then adds them parent first, so the list may
 * be in any order. The dictionary from id to node shows what is already there and finds the parent
 * to attach to.
 */
#include "uibase/CUiNodeTree.h"

#include "base/Exception.h"
#include "uibase/CBaseTaskUiNode.h"
#include "uibase/CContainerUiNode.h"

namespace UIBase {

int CUiNodeTree::GenerateTree(Base::SmartPtr<TaskList> taskList) {
    if (taskList.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"TaskList is NULL");
    // A fresh dictionary and root drop the former tree; they must be replaced together, since the
    // dictionary's nodes hang under that root.
    nodes = Base::MakeSmart<NodeDictionary>();
    root = Base::MakeSmart<CContainerUiNode>();
    for (const Base::SmartPtr<IBaseTask>& task : *taskList)
        if (!task.IsNull())
            AddTask(taskList, task);
    return 1;
}

// Lets AddTask work without an earlier GenerateTree.
void CUiNodeTree::EnsureTree() {
    if (nodes.IsNull())
        nodes = Base::MakeSmart<NodeDictionary>();
    if (root.IsNull())
        root = Base::MakeSmart<CContainerUiNode>();
}

void CUiNodeTree::AddTask(Base::SmartPtr<TaskList> taskList, Base::SmartPtr<IBaseTask> task) {
    if (taskList.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"TaskList is NULL");
    if (task.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument task is NULL");
    EnsureTree();
    // Skips tasks already added as another task's ancestor. Of several tasks with the same id, the
    // first one added stays.
    if (nodes->ContainsKey(task->get_ID()))
        return;
    // Walk up to the first ancestor that is already in the tree (or a task directly
    // under the root), then add the chain from the top down. Walking instead of
    // recursing lets a loop of parents be seen and refused.
    auto chain = Base::MakeSmart<TaskList>();
    Base::SmartPtr<IBaseTask> current = task;
    for (;;) {
        chain->Add(current);
        const Base::String parentId = current->get_ParentID();
        // Only a null parent id means the root; an empty one is looked up like any other.
        if (parentId.IsNull() || nodes->ContainsKey(parentId))
            break;
        current = FindParent(*taskList, parentId, *chain);
    }
    // For a chain of C, its parent B and B's parent A, this adds A, B, C, so AddNode finds each
    // parent in the dictionary.
    for (int i = chain->get_Count() - 1; i >= 0; --i)
        AddNode(chain->get_Item(i));
}

// Returns the first task with the wanted id, or throws. A task already in the chain is refused, so
// every step adds a new one and the walk must end.
Base::SmartPtr<IBaseTask> CUiNodeTree::FindParent(const TaskList& taskList, const Base::String& parentId,
                                                  const TaskList& chain) {
    Base::SmartPtr<IBaseTask> found;
    for (const Base::SmartPtr<IBaseTask>& candidate : taskList) {
        if (!candidate.IsNull() && candidate->get_ID() == parentId) {
            found = candidate;
            break;
        }
    }
    if (found.IsNull())
        Base::Throw<Base::InvalidOperationException>(u"could not build tree, since node contains undefined parent!");
    const int last = chain.get_Count() - 1;
    // The last chain entry is the task whose parent is sought. In a chain A, B, C, finding C means
    // it names itself, while finding A or B means a loop.
    if (found.get() == chain.get_Item(last).get())
        Base::Throw<Base::InvalidOperationException>(u"could not build tree, since node references itself as parent!");
    for (int i = 0; i < last; ++i)
        if (found.get() == chain.get_Item(i).get())
            Base::Throw<Base::InvalidOperationException>(u"could not build tree, since its parents form a loop!");
    return found;
}

// The parent's node must already be in the dictionary, unless the parent id is null.
void CUiNodeTree::AddNode(Base::SmartPtr<IBaseTask> task) {
    Base::SmartPtr<CUiNode> node = Base::MakeSmart<CBaseTaskUiNode>(task);
    const Base::String parentId = task->get_ParentID();
    CUiNode* parent = parentId.IsNull() ? root.get() : nodes->get_Item(parentId).get();
    nodes->set_Item(task->get_ID(), node);
    parent->AddChild(node);
}

} // namespace UIBase
