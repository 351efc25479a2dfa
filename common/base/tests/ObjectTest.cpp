/*
 * Tests the reference count kept inside Object, the smart pointer that drives it, Object's default
 * operations and the scope lock. The probe object raises a counter owned by the test when it is
 * destroyed, so a missed or doubled delete shows as a wrong number once the object is gone. The
 * threaded tests join their threads before they look at any result.
 */
#include "base/Exception.h"
#include "base/Lock.h"
#include "base/Object.h"
#include "base/ScopeLock.h"
#include "base/SmartPtr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using Base::Object;
using Base::SmartPtr;

namespace {

// Virtual inheritance gives a class with both interfaces a single Object part. Without it there
// would be two counts, and the conversion to Object* would be ambiguous.
struct IFirst : virtual Object {};
struct ISecond : virtual Object {};

// Two interface bases, one Object part; counts how often it is destroyed.
struct Counted : IFirst, ISecond {
    explicit Counted(std::atomic<int>& deaths) : deaths_(deaths) {}
    ~Counted() override { ++deaths_; }
    // The counter must outlive the object. It is atomic because the last pointer may be dropped on
    // any thread.
    std::atomic<int>& deaths_;
};

// Smart pointers can be passed too, through their conversion to a raw pointer, which adds no
// reference.
int Count(Object* o) { return o->RefCountForDiagnostics(); }

} // namespace

TEST(SmartPtr, CountsAndDeletesExactlyOnce) {
    std::atomic<int> deaths{0};
    auto* raw = new Counted(deaths);
    // A new object starts at 0, and the first smart pointer makes it 1.
    EXPECT_EQ(Count(raw), 0);
    {
        SmartPtr<Counted> a(raw);
        EXPECT_EQ(Count(raw), 1);
        SmartPtr<Counted> b = a;
        EXPECT_EQ(Count(raw), 2);
        // Through either interface the object has one count.
        SmartPtr<IFirst> first = a;
        SmartPtr<ISecond> second(b);
        EXPECT_EQ(Count(raw), 4);
        a = a; // self-assignment keeps it alive and the count unchanged
        EXPECT_EQ(Count(raw), 4);
        first = nullptr;
        second = SmartPtr<ISecond>();
        b = nullptr;
        EXPECT_EQ(deaths, 0);
        EXPECT_EQ(Count(raw), 1);
        // A move hands the reference over: the source becomes null and the count stays 1.
        SmartPtr<Counted> moved = std::move(a);
        EXPECT_TRUE(a.IsNull());
        EXPECT_EQ(Count(raw), 1);
        moved = nullptr; // assigning null to the last pointer deletes the object
        EXPECT_EQ(deaths, 1);
    }
    // The pointers that left the scope were null by then, so the number of deaths must still be 1.
    EXPECT_EQ(deaths, 1);
}

TEST(SmartPtr, CopiesOnManyThreadsDeleteOnce) {
    std::atomic<int> deaths{0};
    {
        SmartPtr<Counted> shared(new Counted(deaths));
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([shared] {
                for (int i = 0; i < 20000; ++i) {
                    SmartPtr<IFirst> copy = shared;
                    // A smart pointer made from a raw pointer joins the existing count, because
                    // the count lives in the object.
                    SmartPtr<Object> again(copy.get());
                }
            });
        for (auto& th : threads) th.join();
        // Each thread held its own captured reference, and these are gone after the joins, so only
        // shared is left.
        EXPECT_EQ(Count(shared), 1);
    }
    EXPECT_EQ(deaths, 1);
}

TEST(Object, DefaultOperations) {
    auto a = Base::MakeSmart<Object>();
    auto b = Base::MakeSmart<Object>();
    EXPECT_TRUE(a->Equals(a));
    EXPECT_FALSE(a->Equals(b));
    EXPECT_FALSE(a->Equals(nullptr));
    EXPECT_EQ(a->CompareTo(nullptr), 1);
    // Two different objects compare as 0 although Equals says false, so a result of 0 here does
    // not mean the same object.
    EXPECT_EQ(a->CompareTo(b), 0);
    EXPECT_FALSE(a->ToString().IsNull());
    EXPECT_EQ(a->ToString().get_Length(), 0);

    // The hash is taken at the Object part: upper half of the address, lower half XOR-folded.
    std::atomic<int> deaths{0};
    SmartPtr<Counted> c(new Counted(deaths));
    Object* part = c.get();
    auto addr = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(part));
    // For the address part 0x12345678 the hash is 0x1234444C, since 0x1234 XOR 0x5678 is 0x444C
    // and the upper half stays.
    EXPECT_EQ(c->GetHashCode(), addr ^ (addr >> 16));
    EXPECT_EQ(c->GetHashCode() >> 16, addr >> 16);
}

TEST(ScopeLock, IsReentrantAndExcludesOtherThreads) {
    Base::Lock lock;
    {
        Base::ScopeLock outer(&lock);
        Base::ScopeLock inner(&lock); // the holder enters again without blocking
    }
    long counter = 0; // plain: only the lock keeps it consistent
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                Base::ScopeLock hold(&lock);
                // The increment is a read, an add and a store. Two threads inside at once could
                // lose a step and end below 4 * 10000.
                ++counter;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(counter, 40000);
}

TEST(ScopeLock, NullLockThrows) {
    try {
        Base::ScopeLock hold(nullptr);
        FAIL() << "no exception";
    } catch (Base::ArgumentNullException* e) {
        // Exceptions are thrown as pointers, so the catcher owns the object and has to delete it
        // after the checks.
        EXPECT_EQ(e->ToString().ToUtf8(), "Argument lock is NULL");
        EXPECT_NE(e->Location.ToUtf8().find("ScopeLock"), std::string::npos) << e->Location.ToUtf8();
        delete e;
    }
}
