/*
 * These tests pin down the behaviour of List and its enumerator, including details that callers
 * may come to rely on. Lists are built item by item with Make and read back with Items or Texts.
 * An enumerator made before an operation shows whether the list counted that operation as a
 * change, because its next MoveNext then throws. Reference counts of shared objects show who still
 * holds elements. The sort is compared step by step with a reference version, and its stack use is
 * measured through overridden element access.
 */
#include "base/List.h"

#include "ContainerTestObjects.h"
#include "ExpectThrow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

using Base::ArgumentNullException;
using Base::ArgumentOutOfRangeException;
using Base::IEnumerator;
using Base::InvalidOperationException;
using Base::List;
using Base::ListEnumerator;
using Base::SmartPtr;
using Base::String;

namespace {

template <class T>
SmartPtr<List<T>> Make(std::initializer_list<T> items) {
    // Adding one at a time makes the capacity follow the normal growth, so four items fill a
    // capacity of exactly 4. SelfAliasing depends on this to force a reallocation.
    SmartPtr<List<T>> list(new List<T>());
    for (const T& item : items) list->Add(item);
    return list;
}

template <class T>
std::vector<T> Items(const List<T>& list) {
    std::vector<T> out;
    // Reads by index and not through an enumerator, so these checks do not depend on the code that
    // the enumerator tests examine.
    for (int i = 0; i < list.get_Count(); ++i) out.push_back(list.get_Item(i));
    return out;
}

std::vector<std::u16string> Texts(const List<String>& list) {
    // A std::u16string has no null state, so tests that care about null strings check IsNull
    // separately.
    std::vector<std::u16string> out;
    for (const String& s : list) out.emplace_back(s.View());
    return out;
}

bool Invalidated(IEnumerator<int>& e) {
    try {
        // On a valid enumerator this also moves it one step on. Exceptions of other types pass
        // through and fail the test.
        e.MoveNext();
        return false;
    } catch (InvalidOperationException* ex) {
        delete ex;
        return true;
    }
}

} // namespace

// Which operations count as a change: an enumerator made before one of them fails.
TEST(List, ChangesInvalidateEnumeratorsAndReadsDoNot) {
    struct Case {
        const char* name;
        std::function<void(List<int>&)> op;
        bool changes;
    };
    // What counts is the operation, not its effect: setting an equal value, removing a range of 0
    // and sorting a sorted list are all changes. Removing an absent item, adding an empty range or
    // reversing a single element is not. Writing through the reference from get_Item goes
    // unnoticed by enumerators.
    const Case cases[] = {
        {"IsEmpty", [](List<int>& l) { l.IsEmpty(); }, false},
        {"Add", [](List<int>& l) { l.Add(5); }, true},
        {"Clear", [](List<int>& l) { l.Clear(); }, true},
        {"Contains", [](List<int>& l) { l.Contains(2); }, false},
        {"CopyTo other", [](List<int>& l) { l.CopyTo(Make<int>({})); }, false},
        {"Remove present", [](List<int>& l) { l.Remove(2); }, true},
        {"Remove absent", [](List<int>& l) { l.Remove(9); }, false},
        {"get_Item", [](List<int>& l) { l.get_Item(1) = 7; }, false},
        {"set_Item same value", [](List<int>& l) { l.set_Item(0, 1); }, true},
        {"IndexOf", [](List<int>& l) { l.IndexOf(3); }, false},
        {"LastIndexOf", [](List<int>& l) { l.LastIndexOf(3); }, false},
        {"Search", [](List<int>& l) { l.Search(3, 0); }, false},
        {"Insert", [](List<int>& l) { l.Insert(0, 0); }, true},
        {"RemoveAt", [](List<int>& l) { l.RemoveAt(0); }, true},
        {"AddRange", [](List<int>& l) { l.AddRange(Make({8, 9})); }, true},
        {"AddRange empty", [](List<int>& l) { l.AddRange(Make<int>({})); }, false},
        {"InsertRange", [](List<int>& l) { l.InsertRange(1, Make({8})); }, true},
        {"GetRange", [](List<int>& l) { l.GetRange(1, 2); }, false},
        {"RemoveRange of 0", [](List<int>& l) { l.RemoveRange(1, 0); }, true},
        {"Reverse of 1", [](List<int>& l) { l.Reverse(1, 1); }, false},
        {"Reverse", [](List<int>& l) { l.Reverse(); }, true},
        {"Sort of sorted", [](List<int>& l) { l.Sort(); }, true},
        {"Equals", [](List<int>& l) { l.Equals(Make({1, 2, 3, 4})); }, false},
        {"GetEnumerator", [](List<int>& l) { l.GetEnumerator(); }, false},
    };
    for (const Case& c : cases) {
        // A fresh list and enumerator for each case, so that no earlier operation can invalidate
        // them.
        auto list = Make({1, 2, 3, 4});
        auto e = list->GetEnumerator();
        c.op(*list);
        EXPECT_EQ(Invalidated(*e), c.changes) << c.name;
    }
    // The unary plus turns both lambdas into plain function pointers, giving them the common type
    // that the braced list needs. With a single element neither operation has anything to do, and
    // neither counts as a change.
    for (auto op : {+[](List<int>& l) { l.Sort(); }, +[](List<int>& l) { l.Reverse(); }}) {
        auto one = Make({1});
        auto e = one->GetEnumerator();
        op(*one);
        EXPECT_FALSE(Invalidated(*e));
    }
    auto empty = Make<int>({});
    auto e = empty->GetEnumerator();
    // Unlike Sort and Reverse on a short list, Clear counts as a change even when there is nothing
    // to remove.
    empty->Clear();
    EXPECT_TRUE(Invalidated(*e));
}

// Bad arguments throw before anything changes: the list stays as it was and so do its
// enumerators.
TEST(List, ArgumentChecks) {
    using Op = std::function<void(List<int>&)>;
    struct Case {
        const char* name;
        Op op;
        bool outOfRange; // else ArgumentNullException
        const char16_t* message;
    };
    const char16_t* range = u"index and/or count are invalid";
    // The list has three items, so 3 is Count. Insert and InsertRange accept an index equal to
    // Count, but the range operations refuse it even for a count of 0. With both a bad index and a
    // null collection the index is reported. The INT_MAX case needs a check that does not compute
    // index + count, as 2 + INT_MAX overflows an int.
    const Case cases[] = {
        {"Insert past Count", [](List<int>& l) { l.Insert(4, 0); }, true, u"index is invalid"},
        {"Insert -1", [](List<int>& l) { l.Insert(-1, 0); }, true, u"index is invalid"},
        {"RemoveAt Count", [](List<int>& l) { l.RemoveAt(3); }, true, u"index is invalid"},
        {"RemoveAt -1", [](List<int>& l) { l.RemoveAt(-1); }, true, u"index is invalid"},
        {"InsertRange -1 null", [](List<int>& l) { l.InsertRange(-1, nullptr); }, true, u"index is invalid"},
        {"InsertRange past Count", [](List<int>& l) { l.InsertRange(4, Make({1})); }, true, u"index is invalid"},
        {"InsertRange null", [](List<int>& l) { l.InsertRange(0, nullptr); }, false, u"collection is NULL"},
        {"AddRange null", [](List<int>& l) { l.AddRange(nullptr); }, false, u"collection cannot be NULL"},
        {"CopyTo null", [](List<int>& l) { l.CopyTo(nullptr); }, false, u"collection cannot be NULL"},
        {"get_Item Count", [](List<int>& l) { l.get_Item(3); }, true, u"index is out of range"},
        {"get_Item const -1", [](List<int>& l) { std::as_const(l).get_Item(-1); }, true, u"index is out of range"},
        {"set_Item -1", [](List<int>& l) { l.set_Item(-1, 0); }, true, u"index is out of range"},
        {"set_Item Count", [](List<int>& l) { l.set_Item(3, 0); }, true, u"index is out of range"},
        {"GetRange Count 0", [](List<int>& l) { l.GetRange(3, 0); }, true, range},
        {"GetRange -1", [](List<int>& l) { l.GetRange(-1, 1); }, true, range},
        {"GetRange count -1", [](List<int>& l) { l.GetRange(0, -1); }, true, range},
        {"GetRange too long", [](List<int>& l) { l.GetRange(1, 3); }, true, range},
        {"GetRange overflowing", [](List<int>& l) { l.GetRange(2, INT_MAX); }, true, range},
        {"RemoveRange Count 0", [](List<int>& l) { l.RemoveRange(3, 0); }, true, range},
        {"RemoveRange 1 Count", [](List<int>& l) { l.RemoveRange(1, 3); }, true, range},
        {"Reverse too long", [](List<int>& l) { l.Reverse(0, 4); }, true, range},
        {"Reverse INT_MIN", [](List<int>& l) { l.Reverse(INT_MIN, 2); }, true, range},
    };
    for (const Case& c : cases) {
        auto list = Make({10, 20, 30});
        auto e = list->GetEnumerator();
        auto run = [&] { c.op(*list); };
        if (c.outOfRange)
            EXPECT_TRUE(Throws<ArgumentOutOfRangeException>(run, c.message)) << c.name;
        else
            EXPECT_TRUE(Throws<ArgumentNullException>(run, c.message)) << c.name;
        EXPECT_EQ(Items(*list), (std::vector<int>{10, 20, 30})) << c.name;
        // Reading the items above is no change, so this still tells whether the failed call itself
        // touched the list.
        EXPECT_FALSE(Invalidated(*e)) << c.name;
    }
    auto empty = Make<int>({});
    // Index 0 equals Count here, so even an empty range is refused, while Reverse without
    // arguments accepts an empty list.
    EXPECT_TRUE(Throws<ArgumentOutOfRangeException>([&] { empty->GetRange(0, 0); }, range));
    EXPECT_TRUE(Throws<ArgumentOutOfRangeException>([&] { empty->Reverse(0, 0); }, range));
    empty->Reverse();
    EXPECT_TRUE(Throws<ArgumentNullException>([] { ListEnumerator<int> e(nullptr); }, u"list is NULL"));
}

TEST(List, RangesAndPositions) {
    auto list = Make({1, 2, 3});
    // An index equal to Count appends.
    list->Insert(3, 4);
    EXPECT_EQ(Items(*list), (std::vector<int>{1, 2, 3, 4}));
    list->InsertRange(4, Make({5, 6}));
    list->InsertRange(0, Make({0}));
    EXPECT_EQ(Items(*list), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Items(*list->GetRange(2, 3)), (std::vector<int>{2, 3, 4}));
    // The list has seven items, so 6 is the last index at which an empty range is allowed.
    EXPECT_EQ(list->GetRange(6, 0)->get_Count(), 0);
    list->RemoveRange(1, 2);
    EXPECT_EQ(Items(*list), (std::vector<int>{0, 3, 4, 5, 6}));
    // The arguments are a start and a count, not two indexes: the three items from index 1, 3 4 5,
    // become 5 4 3.
    list->Reverse(1, 3);
    EXPECT_EQ(Items(*list), (std::vector<int>{0, 5, 4, 3, 6}));
    list->Reverse();
    EXPECT_EQ(Items(*list), (std::vector<int>{6, 3, 4, 5, 0}));
    list->RemoveAt(4);
    list->Add(3);
    // The list is now 6 3 4 5 3, so the two searches must find different ends.
    EXPECT_EQ(list->IndexOf(3), 1);
    EXPECT_EQ(list->LastIndexOf(3), 4);
    EXPECT_EQ(list->IndexOf(42), -1);
    EXPECT_EQ(list->Search(6, 0), -1); // never searches
    list->Remove(3);                   // only the first
    EXPECT_EQ(Items(*list), (std::vector<int>{6, 4, 5, 3}));
    EXPECT_EQ(list->IsEmpty(), 0);
    list->Clear();
    EXPECT_EQ(list->IsEmpty(), 1);
}

TEST(List, CapacityGrowsByHalf) {
    auto list = Make<int>({});
    EXPECT_EQ(list->get_Capacity(), 0);
    std::vector<int> seen;
    for (int i = 0; i < 20; ++i) {
        list->Add(i);
        // Records a capacity only when it differs from the previous one.
        if (seen.empty() || seen.back() != list->get_Capacity()) seen.push_back(list->get_Capacity());
    }
    // Each step adds half of the old capacity, rounded down, but at least one: 1 + 0 would not
    // grow, so 1 goes to 2, then 2 to 3, 4 to 6 and 9 to 13.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 6, 9, 13, 19, 28}));
    list->RemoveRange(0, 10);
    // Removing a range keeps the storage; only Clear gives it back.
    EXPECT_EQ(list->get_Capacity(), 28);
    list->Clear();
    EXPECT_EQ(list->get_Capacity(), 0);
}

// Adding, copying or inserting a list into itself, or an element of itself, while the
// storage grows (run under ASan, this catches reads from the freed block).
TEST(List, SelfAliasing) {
    auto strings = Make<String>({u"a", u"b", u"c", u"d"});
    // The list must be full here, or AddRange might not have to move the storage that it is also
    // reading from.
    ASSERT_EQ(strings->get_Capacity(), 4);
    strings->AddRange(strings);
    EXPECT_EQ(Texts(*strings), (std::vector<std::u16string>{u"a", u"b", u"c", u"d", u"a", u"b", u"c", u"d"}));

    auto copied = Make<String>({u"x", u"y"});
    // CopyTo appends to its target instead of replacing the contents, so copying onto itself
    // doubles the list.
    copied->CopyTo(copied);
    EXPECT_EQ(Texts(*copied), (std::vector<std::u16string>{u"x", u"y", u"x", u"y"}));

    auto inserted = Make<String>({u"1", u"2", u"3"});
    inserted->InsertRange(1, inserted);
    // The inserted items are those from before the call: 1, then the whole old list 1 2 3, then
    // the rest 2 3.
    EXPECT_EQ(Texts(*inserted), (std::vector<std::u16string>{u"1", u"1", u"2", u"3", u"2", u"3"}));

    SmartPtr<Plain> p(new Plain(1));
    auto objects = Make<SmartPtr<Plain>>({p, nullptr, p, SmartPtr<Plain>(new Plain(2))});
    ASSERT_EQ(objects->get_Count(), objects->get_Capacity());
    // get_Item returns a reference into the list's own storage, and the list is full. Add must
    // secure the value before the old block goes away.
    objects->Add(objects->get_Item(3));
    objects->Insert(0, objects->get_Item(4));
    objects->AddRange(objects);
    EXPECT_EQ(objects->get_Count(), 12);
    EXPECT_EQ(objects->get_Item(0)->id, 2);
    EXPECT_EQ(objects->get_Item(11)->id, 2);
    // One count for p itself and four for the list: the six items before AddRange held p twice,
    // and doubling them makes four.
    EXPECT_EQ(p->RefCountForDiagnostics(), 1 + 4);
}

TEST(List, EnumeratorStates) {
    auto list = Make({1, 2});
    auto e = list->GetEnumerator();
    EXPECT_EQ(e->MoveNext(), 1);
    EXPECT_EQ(e->get_Current(), 1);
    EXPECT_EQ(e->MoveNext(), 1);
    EXPECT_EQ(e->MoveNext(), 0);
    EXPECT_EQ(e->MoveNext(), 0);
    // Running past the end does not clear the current element, however often MoveNext is called.
    EXPECT_EQ(e->get_Current(), 2); // the last element stays
    e->Reset();
    EXPECT_EQ(e->MoveNext(), 1);
    EXPECT_EQ(e->get_Current(), 1);

    auto ended = list->GetEnumerator();
    // Even an enumerator that has already reached its end must report a later change, rather than
    // just returning 0 again.
    while (ended->MoveNext()) {}
    list->Add(3);
    EXPECT_TRUE(Throws<InvalidOperationException>([&] { ended->MoveNext(); }, u"enumerator is invalidated, MoveNext() failed"));
    EXPECT_TRUE(Throws<InvalidOperationException>([&] { ended->Reset(); }, u"enumerator is invalidated, Reset() failed"));

    EXPECT_EQ(Make<int>({})->GetEnumerator()->MoveNext(), 0);
    // Before the first MoveNext the current element is a default one: a null pointer here, and
    // below an empty but not null String, although that list holds "x".
    EXPECT_TRUE(Make<SmartPtr<Plain>>({})->GetEnumerator()->get_Current().IsNull());
    String before = Make<String>({u"x"})->GetEnumerator()->get_Current();
    EXPECT_FALSE(before.IsNull());
    EXPECT_EQ(before.get_Length(), 0);
}

// The enumerator holds the list: enumerating a list that only the enumerator holds
// is safe (under ASan this catches a use after free).
TEST(List, EnumeratorKeepsTemporaryAlive) {
    SmartPtr<Plain> p(new Plain(7));
    auto e = Make<SmartPtr<Plain>>({p, p})->GetEnumerator();
    // One count for p and two for the elements, so the list is still alive although no variable
    // here refers to it.
    EXPECT_EQ(p->RefCountForDiagnostics(), 3);
    int n = 0;
    while (e->MoveNext()) n += e->get_Current()->id;
    EXPECT_EQ(n, 14);
    e = nullptr;
    EXPECT_EQ(p->RefCountForDiagnostics(), 1); // the list went with its enumerator
}

TEST(List, RangeFor) {
    auto list = Make({1, 2, 3});
    int sum = 0;
    for (int x : *list) sum += x;
    for (int x : list) sum += x;
    // The three loops add 6, 6 and 30.
    for (int x : Make({10, 20})) sum += x; // the temporary lives through the loop
    EXPECT_EQ(sum, 42);

    EXPECT_TRUE(Throws<InvalidOperationException>(
        [&] {
            // The Add itself succeeds; the exception comes when the loop asks for the next
            // element.
            for (int x : *list)
                if (x == 1) list->Add(4);
        },
        u"enumerator is invalidated, MoveNext() failed"));
    SmartPtr<List<int>> none;
    // A null list pointer throws when the loop starts, before the body runs.
    EXPECT_TRUE(Throws<ArgumentNullException>([&] { for (int x : none) sum += x; }, u"list is NULL"));
}

// The steps of the sort decide where equal elements end: nulls first, then the
// objects (all equal by default order) as the partitions leave them.
TEST(List, SortDocumentedExample) {
    SmartPtr<Plain> p1(new Plain(1)), p2(new Plain(2)), p3(new Plain(3));
    auto list = Make<SmartPtr<Plain>>({nullptr, p1, p2, nullptr, p3});
    list->Sort();
    std::vector<Plain*> got;
    for (const auto& p : *list) got.push_back(p.get());
    // The pivot is the middle element p2. It is swapped to the end, the two nulls move to the
    // front, and p2 then goes to index 2, leaving p1 and p3 behind it. Sorting that last pair
    // swaps it twice, so the order stays p1, p3.
    EXPECT_EQ(got, (std::vector<Plain*>{nullptr, nullptr, p2.get(), p1.get(), p3.get()}));
}

TEST(List, SortOrders) {
    auto strings = Make<String>({u"b", u"B", String::Null(), u"a", u"", u"ab"});
    strings->Sort();
    // Null sorts before the empty string. It is checked and removed first because Texts could not
    // show the difference.
    EXPECT_TRUE(strings->get_Item(0).IsNull());
    strings->RemoveAt(0);
    // Strings are ordered by character code and not alphabetically, so "B" comes before "a".
    EXPECT_EQ(Texts(*strings), (std::vector<std::u16string>{u"", u"B", u"a", u"ab", u"b"}));

    // The fixed seed gives the same numbers on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int n : {2, 3, 17, 200}) {
        std::vector<int> values(n);
        // Only ten values are possible, from -5 to 4, so the longer lists hold many duplicates.
        for (int& v : values) v = static_cast<int>(random() % 10) - 5;
        auto list = Make<int>({});
        for (int v : values) list->Add(v);
        list->Sort();
        std::sort(values.begin(), values.end());
        EXPECT_EQ(Items(*list), values) << n;
    }
}

namespace {

// The sort as first written: recursion into the left side, a loop on the right.
void ReferenceSort(std::vector<SmartPtr<Ordered>>& v, int left, int right) {
    auto exchange = [&](int a, int b) { std::swap(v[a], v[b]); };
    while (left < right) {
        int mid = left + (right - left) / 2;
        // A copy of the pointer, because the exchanges below move other elements through this
        // slot.
        SmartPtr<Ordered> pivot = v[mid];
        // Parks the pivot at the right end, out of the way of the loop. With keys 3, 1, 2 the
        // pivot is 1 and the order becomes 3, 2, 1. No key is smaller, so store stays 0 and the
        // last exchange gives 1, 2, 3.
        exchange(mid, right);
        int store = left;
        // Everything before store is smaller than the pivot. The comparison is strict, so keys
        // equal to the pivot stay on the right; changing it to <= would move equal elements to
        // other places.
        for (int i = left; i < right; ++i)
            if (v[i]->key < pivot->key) exchange(i, store++);
        // Puts the pivot in its final slot, which is why neither side includes store afterwards.
        exchange(store, right);
        ReferenceSort(v, left, store - 1);
        left = store + 1;
    }
}

// Records the lowest stack frame that reads an element during a sort.
class DepthProbe : public List<int> {
public:
    // Both overloads are overridden, so a read is noted whichever one the sort calls.
    const int& get_Item(int index) const override {
        Note();
        return List<int>::get_Item(index);
    }
    int& get_Item(int index) override {
        Note();
        return List<int>::get_Item(index);
    }
    // Starts at the highest address so that the first read replaces it. It is mutable because the
    // const get_Item records too.
    mutable std::uintptr_t lowest = UINTPTR_MAX;

private:
    void Note() const {
        // Relies on a stack that grows downwards, where the lowest frame address belongs to the
        // deepest call.
        auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        lowest = std::min(lowest, frame);
    }
};

} // namespace

// Working on the smaller side first changes the order of work only: equal keys end
// exactly where the original steps put them.
TEST(List, SortMatchesOriginalStepsWithDuplicates) {
    std::mt19937 random(11);
    for (int n : {5, 31, 300}) {
        std::vector<SmartPtr<Ordered>> reference;
        auto list = Make<SmartPtr<Ordered>>({});
        for (int i = 0; i < n; ++i) {
            // Only four different keys, so nearly all elements have equals whose final places
            // depend on the exact exchanges.
            SmartPtr<Ordered> o(new Ordered(static_cast<int>(random() % 4), i));
            reference.push_back(o);
            list->Add(o);
        }
        ReferenceSort(reference, 0, n - 1);
        list->Sort();
        // Compares the pointers and not the keys, since an order that is merely sorted could still
        // place equal elements differently.
        for (int i = 0; i < n; ++i) ASSERT_EQ(list->get_Item(i).get(), reference[i].get()) << n << " at " << i;
    }
}

// An input whose middle element is always the largest of its range drives every
// partition to its worst split. The sort must still stay shallow.
TEST(List, SortDepthStaysLogarithmic) {
    const int n = 3000;
    // Lay out the values by playing the partitions: in each range [0, r] the middle
    // slot gets the largest value left, then the exchanges move it to r.
    std::vector<int> slot(n), value(n);
    // slot[k] is the original index of the element that stands at position k after the exchanges
    // played so far.
    for (int i = 0; i < n; ++i) slot[i] = i;
    for (int r = n - 1; r >= 1; --r) {
        int mid = r / 2;
        // With n = 4 the result is 1, 3, 0, 2. The sort picks 3, which leaves 1, 2, 0, then picks
        // 2, which leaves 1, 0, and then 1. Each partition removes only its pivot.
        value[slot[mid]] = r;
        std::swap(slot[mid], slot[r]);
    }
    value[slot[0]] = 0;

    SmartPtr<DepthProbe> list(new DepthProbe());
    for (int v : value) list->Add(v);
    // Taken in the test's own frame, so the difference from the lowest frame is the stack used
    // below this point.
    auto top = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    list->Sort();
    // The values are 0 to n - 1 without repeats, so each must end at its own index. These reads
    // are noted too, but only a deeper frame could change the recorded minimum.
    for (int i = 0; i < n; ++i) ASSERT_EQ(std::as_const(*list).get_Item(i), i);
    // A recursion per element would take well over 100 KiB here.
    EXPECT_LT(top - list->lowest, 48u * 1024);
}

TEST(List, SearchesUseElementEquality) {
    SmartPtr<Plain> a(new Plain(1)), a2(new Plain(1));
    // Equality depends on the element type: Plain objects match only themselves, Valued objects
    // match by value, and raw pointers match by address.
    auto plain = Make<SmartPtr<Plain>>({a});
    EXPECT_EQ(plain->Contains(a), 1);
    EXPECT_EQ(plain->Contains(a2), 0); // identity only
    EXPECT_EQ(plain->Contains(nullptr), 0);
    plain->Add(nullptr);
    // Searching for null is allowed and finds the first null element.
    EXPECT_EQ(plain->IndexOf(nullptr), 1);

    auto valued = Make<SmartPtr<Valued>>({SmartPtr<Valued>(new Valued(5))});
    EXPECT_EQ(valued->Contains(SmartPtr<Valued>(new Valued(5))), 1);
    EXPECT_EQ(valued->Contains(SmartPtr<Valued>(new Valued(6))), 0);

    auto strings = Make<String>({u"", u"Abc"});
    // A null string is not equal to an empty one, so the search does not find it.
    EXPECT_EQ(strings->Contains(String::Null()), 0);
    EXPECT_EQ(strings->IndexOf(u"abc"), -1);
    EXPECT_EQ(strings->IndexOf(u"Abc"), 1);

    Plain raw1(1), raw2(2);
    auto raws = Make<Plain*>({&raw1, nullptr});
    EXPECT_EQ(raws->IndexOf(&raw2), -1);
    EXPECT_EQ(raws->IndexOf(nullptr), 1);
}

TEST(List, Equality) {
    auto l = Make({1, 2, 3});
    EXPECT_TRUE(l->Equals(l));
    EXPECT_TRUE(l->Equals(Make({1, 2, 3})));
    EXPECT_FALSE(l->Equals(Make({3, 2, 1})));
    EXPECT_FALSE(l->Equals(Make({1, 2})));
    // The numbers are the same, but lists of different element types are not equal.
    EXPECT_FALSE(l->Equals(Make<WORD>({1, 2, 3})));
    EXPECT_FALSE(l->Equals(SmartPtr<Plain>(new Plain())));
    EXPECT_FALSE(l->Equals(nullptr));
    EXPECT_TRUE(Make<int>({})->Equals(Make<int>({})));
    // Lists of lists compare their elements with the lists' own Equals.
    auto outer1 = Make<SmartPtr<List<int>>>({Make({1})});
    auto outer2 = Make<SmartPtr<List<int>>>({Make({1})});
    // The inner lists are separate objects with equal contents, so comparing pointers would give
    // false here.
    EXPECT_TRUE(outer1->Equals(outer2));
}

TEST(List, ReleasesElements) {
    SmartPtr<Plain> p(new Plain());
    auto list = Make<SmartPtr<Plain>>({p, p, p, p});
    // Four elements and p itself.
    EXPECT_EQ(p->RefCountForDiagnostics(), 5);
    list->RemoveAt(0);
    list->set_Item(0, nullptr);
    list->RemoveRange(0, 2);
    // RemoveAt and set_Item each release one reference, and RemoveRange drops the new null and one
    // more. One element and p remain.
    EXPECT_EQ(p->RefCountForDiagnostics(), 2);
    list->Clear();
    EXPECT_EQ(p->RefCountForDiagnostics(), 1);
    list->Add(p);
    // Destroying the list must release its elements just as Clear does.
    list = nullptr;
    EXPECT_EQ(p->RefCountForDiagnostics(), 1);
}

TEST(List, Split) {
    struct Case {
        String text;
        const char16_t* separators;
        std::vector<std::u16string> words;
    };
    // Each separator character ends a word, so three commas give four words, including empty ones
    // at the start or end. The separators are a set of single characters: ";," splits at either
    // one. An empty set leaves the text whole, and an empty or null text gives one empty word.
    const Case cases[] = {
        {u"a,,b,", u",", {u"a", u"", u"b", u""}},
        {u"", u",", {u""}},
        {String::Null(), u",", {u""}},
        {u"a,b", u"", {u"a,b"}},
        {u",a;b", u";,", {u"", u"a", u"b"}},
    };
    for (const Case& c : cases) {
        auto words = c.text.Split(c.separators);
        EXPECT_EQ(Texts(*words), c.words);
        // Texts cannot tell null from empty, so this makes sure that even the word from a null
        // text is a real empty string.
        for (const String& w : *words) EXPECT_FALSE(w.IsNull());
    }
    // A null separator argument is an error, unlike the empty set above.
    EXPECT_TRUE(Throws<ArgumentNullException>([] { String(u"a").Split(nullptr); }, u"Argument Separators is NULL"));
}
