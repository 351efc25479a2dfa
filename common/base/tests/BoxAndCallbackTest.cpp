/*
 * Checks small building blocks: boxes that compare and hash by the value they hold, three-way
 * comparison of plain values, and callbacks whose overrides are reached through a base pointer.
 * The tests are independent of each other. The callback helpers record what they receive, so a
 * test can read it back from the derived object after calling through the base.
 */
#include "base/Box.h"
#include "base/CCallback.h"
#include "base/CTypedCallback.h"
#include "base/Operations.h"
#include "base/SmartPtr.h"
#include "base/WinTypes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

using namespace Base;

TEST(Box, EqualsByValueAndHashesTheValue) {
    SmartPtr<Box<HWND>> a(new Box<HWND>(0x1234)), b(new Box<HWND>(0x1234)), c(new Box<HWND>(7));
    EXPECT_TRUE(a->Equals(b));
    EXPECT_FALSE(a->Equals(c));
    EXPECT_FALSE(a->Equals(nullptr));
    EXPECT_EQ(a->GetHashCode(), 0x1234u);
    EXPECT_EQ(a->get_Value(), 0x1234u);

    // A box of another T, or any other object, is never equal.
    SmartPtr<Box<void*>> p(new Box<void*>(reinterpret_cast<void*>(0x1234))),
        q(new Box<void*>(reinterpret_cast<void*>(0x1234)));
    SmartPtr<Object> plain(new Object);
    // p holds the same bits as a, so only the differing T can make the two unequal.
    EXPECT_FALSE(a->Equals(p));
    EXPECT_FALSE(a->Equals(plain));
    EXPECT_TRUE(p->Equals(q));
    EXPECT_EQ(p->GetHashCode(), 0x1234u);
    // Boxes keep the default order: all non-null boxes sort as equal.
    EXPECT_EQ(a->CompareTo(c), 0);
    // Null sorts before a real box, hence 1 here and not the 0 that two boxes give.
    EXPECT_EQ(a->CompareTo(nullptr), 1);
}

namespace {
enum class Status { Closed = 0, Connecting = 3, Connected = 7 };
}

TEST(Operations, ThreeWayCompareByValue) {
    EXPECT_EQ(Operations<int>::Compare(INT_MIN, INT_MAX), -1);
    EXPECT_EQ(Operations<int>::Compare(5, 5), 0);
    // 65535 must stay unsigned: read as a signed 16-bit value it would be -1 and sort below 1.
    EXPECT_EQ(Operations<unsigned short>::Compare(65535, 1), 1);
    EXPECT_EQ(Operations<std::uint64_t>::Compare(UINT64_MAX, 0), 1);
    EXPECT_EQ(Operations<Status>::Compare(Status::Connecting, Status::Connected), -1);
    EXPECT_EQ(CompareInt64(INT64_MIN, INT64_MAX), -1); // no overflow from a subtraction
    EXPECT_EQ(CompareInt64(INT64_MAX, -1), 1);
    EXPECT_EQ(CompareInt64(-7, -7), 0);
}

namespace {

struct StatusSink : CTypedCallback<Status> {
    void OnStatus(Status s) override { last = s; }
    // Starts at a value the test never sends, so a call that missed the override would show.
    Status last = Status::Closed;
};

struct Counter : CCallback {
    void Invoke() override { ++calls; }
    int calls = 0;
};

} // namespace

TEST(Callbacks, OverridesAreReachedThroughTheBase) {
    SmartPtr<CTypedCallback<Status>> quiet(new CTypedCallback<Status>);
    quiet->OnStatus(Status::Connected); // the default ignores its argument

    SmartPtr<StatusSink> sink(new StatusSink);
    SmartPtr<CTypedCallback<Status>> asBase = sink;
    asBase->OnStatus(Status::Connecting);
    EXPECT_EQ(sink->last, Status::Connecting);

    SmartPtr<Counter> counter(new Counter);
    SmartPtr<CCallback> callback = counter;
    callback->Invoke();
    callback->Invoke();
    EXPECT_EQ(counter->calls, 2);
}
