#pragma once
#include "base/Dictionary.h"
#include "base/List.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "uibase/CUiNode.h"
#include "uibase/IBaseTask.h"

namespace UIBase {

// Builds a tree of task nodes (CBaseTaskUiNode) under an invisible root
// (CContainerUiNode) from a flat list of tasks that name their parents by id. A task
// whose parent id is the null string goes under the root; any other parent id, the
// empty one included, must be the id of a task in the list. A parent listed after its
// child is added first, so the parent links do not depend on the list order.
//
// A list that cannot form a tree is refused with InvalidOperationException: a parent
// id no task has, a task that is its own parent, or parents that lead round in a
// loop. The tree built up to that point stays in the object. No lock.
class CUiNodeTree : public virtual Base::Object {
public:
    using TaskList = Base::List<Base::SmartPtr<IBaseTask>>;
    using NodeDictionary = Base::Dictionary<Base::String, Base::SmartPtr<CUiNode>>;

    CUiNodeTree() = default;

    // Replaces the root and the node dictionary with new empty ones, then adds every
    // non-null task of the list in list order. Returns 1. A null list throws
    // ArgumentNullException "TaskList is NULL".
    int GenerateTree(Base::SmartPtr<TaskList> taskList);
    // Adds the node of one task under its parent, adding the chain of its missing
    // ancestors first (found in taskList by id, first match). Nothing happens when the
    // dictionary already holds the task's id. A null list throws ArgumentNullException
    // "TaskList is NULL", a null task "Argument task is NULL".
    void AddTask(Base::SmartPtr<TaskList> taskList, Base::SmartPtr<IBaseTask> task);

    // Null until a tree was generated or a task added.
    Base::SmartPtr<CUiNode> get_Root() const { return root; }
    // Task id to node.
    Base::SmartPtr<NodeDictionary> get_Nodes() const { return nodes; }

private:
    void EnsureTree();
    // The first task of the list with this id: the parent of the last task of chain,
    // which holds the tasks being added, each the child of the next.
    static Base::SmartPtr<IBaseTask> FindParent(const TaskList& taskList, const Base::String& parentId,
                                                const TaskList& chain);
    void AddNode(Base::SmartPtr<IBaseTask> task);

    Base::SmartPtr<CUiNode> root;
    Base::SmartPtr<NodeDictionary> nodes;
};

} // namespace UIBase
