#pragma once
#include "base/List.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "base/WinTypes.h"

#include <cstdint>

namespace UIBase {

// One node of a checkable tree as the tree views read it: its links, its tri-state
// check box and what is shown for it. A view reads a node only through these
// operations.
class IUiNode : public virtual Base::Object {
public:
    // Check states. 0 (not yet computed) lives only inside a node and is never returned.
    static constexpr int Unchecked = 1;
    static constexpr int PartlyChecked = 2;
    static constexpr int Checked = 3;

    // Null for the root.
    virtual IUiNode* GetParent() = 0;
    // The next node under the same parent, or null.
    virtual IUiNode* GetNextSibling() = 0;
    // The first child, or null.
    virtual IUiNode* GetFirstChild() = 0;
    // Unchecked, PartlyChecked or Checked.
    virtual int GetCheckState() = 0;
    // Unchecked or Checked; other values are ignored.
    virtual void SetCheckState(int state) = 0;
    // The id of the node (a task's id; empty otherwise).
    virtual Base::String get_ID() = 0;
    // The strings that belong to the node; null when it has none.
    virtual Base::SmartPtr<Base::List<Base::String>> get_Items() = 0;
    // The text shown in the tree.
    virtual Base::String get_DisplayName() = 0;
    virtual Base::String get_Text1() = 0;
    virtual Base::String get_Text2() = 0;
    // A byte size, shown after the name only when greater than 0.
    virtual std::int64_t get_Size() = 0;
    // Headless icon handles (see Platform::CIconHandles); 0 for none.
    virtual HICON get_Icon() = 0;
    virtual HICON get_Icon2() = 0;

protected:
    ~IUiNode() override = default;
};

} // namespace UIBase
