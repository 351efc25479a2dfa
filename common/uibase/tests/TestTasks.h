#pragma once
// Tasks and nodes over plain flags, for the tree tests.
#include "base/Exception.h"
#include "uibase/CBaseTask.h"
#include "uibase/CUiNode.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <utility>

namespace UIBaseTests {

// Runs f and checks that it throws exactly an E* with the message; the exception is deleted.
template <class E, class F>
::testing::AssertionResult Throws(F&& f, const char16_t* message) {
    try {
        f();
    } catch (Base::Exception* e) {
        const bool ok = typeid(*e) == typeid(E) && e->Message == message;
        const std::string got = std::string(typeid(*e).name()) + " \"" + e->Message.ToUtf8() + "\"";
        delete e;
        if (ok)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "threw " << got;
    }
    return ::testing::AssertionFailure() << "nothing thrown";
}

// A task that no subclass code touched.
class PlainTask : public UIBase::CBaseTask {
public:
    HICON get_Icon() override { return 0; }
    HICON get_Icon2() override { return 0; }
};

class TestTask : public UIBase::CBaseTask {
public:
    TestTask(const char16_t* id, Base::String parentId, int checked = 1) {
        ID = id;
        ParentID = std::move(parentId);
        DisplayName = id;
        Checked = checked;
    }
    HICON get_Icon() override { return 0; }
    HICON get_Icon2() override { return 0; }
    void SetTypeMask(int mask) { TypeMask = mask; }
};

// A node whose model is one flag; counts the writes to it.
class FlagNode : public UIBase::CUiNode {
public:
    explicit FlagNode(bool checked, const char16_t* name = u"") : model(checked), name(name) {}
    bool GetModelChecked() override { return model; }
    void SetModelChecked(bool checked) override {
        model = checked;
        ++writes;
    }
    Base::String get_ID() override { return Base::String(); }
    Base::SmartPtr<Base::List<Base::String>> get_Items() override { return nullptr; }
    Base::String get_DisplayName() override { return name; }
    Base::String get_Text1() override { return Base::String(); }
    Base::String get_Text2() override { return Base::String(); }
    std::int64_t get_Size() override { return 0; }
    HICON get_Icon() override { return 0; }
    HICON get_Icon2() override { return 0; }

    bool model;
    int writes = 0;
    Base::String name;
};

} // namespace UIBaseTests
