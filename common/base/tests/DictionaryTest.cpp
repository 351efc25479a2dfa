/*
 * Covers the hash dictionary from plain lookups to the exact layout of its table. Most integer
 * maps come from one helper that stores ten times the key, so values can be checked from keys
 * alone. Enumerators are tested for their ties to the map: they keep it alive, refuse to continue
 * after a change and refill one pair object. The bin count tests give the numbers that the growth
 * test then observes indirectly, through the order in which keys are enumerated.
 */
#include "base/Box.h"
#include "base/Dictionary.h"
#include "base/HashTableSize.h"

#include "ContainerTestObjects.h"
#include "ExpectThrow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Base::ArgumentNullException;
using Base::Dictionary;
using Base::DictionaryEnumerator;
using Base::ElementTraits;
using Base::HashTableSize;
using Base::InvalidOperationException;
using Base::KeyValuePair;
using Base::List;
using Base::SmartPtr;
using Base::String;

namespace {

using IntMap = Dictionary<int, int>;
using Pair = KeyValuePair<int, int>;

// The keys go in one after another in the given order, which matters for keys that share a bin.
SmartPtr<IntMap> MakeMap(std::initializer_list<int> keys) {
    SmartPtr<IntMap> map(new IntMap());
    for (int k : keys) map->set_Item(k, k * 10);
    return map;
}

// Keys in enumeration order, through an enumerator.
template <class K, class V>
std::vector<K> Order(const Dictionary<K, V>& map) {
    std::vector<K> keys;
    auto e = map.GetEnumerator();
    while (e->MoveNext()) keys.push_back(e->get_Current()->Key);
    return keys;
}

} // namespace

TEST(Dictionary, SetAddReplaceAndLookup) {
    auto map = MakeMap({1, 2});
    map->Add(1, 11); // replaces, no exception
    map->set_Item(3, 30);
    EXPECT_EQ(map->get_Count(), 3);
    EXPECT_EQ(map->get_Item(1), 11);
    EXPECT_EQ(map->ContainsKey(3), 1);
    EXPECT_EQ(map->ContainsKey(4), 0);
    int out = -1;
    EXPECT_EQ(map->TryGetValue(4, out), 0);
    // A failed lookup leaves the output argument as it was.
    EXPECT_EQ(out, -1);
    EXPECT_EQ(map->TryGetValue(2, out), 1);
    EXPECT_EQ(out, 20);
    EXPECT_EQ(map->ContainsValue(30), 1);
    EXPECT_EQ(map->ContainsValue(10), 0);

    try {
        map->get_Item(99);
        FAIL();
    } catch (Base::KeyNotFoundException* e) {
        EXPECT_FALSE(e->ToString().IsNull());
        EXPECT_EQ(e->ToString().get_Length(), 0);
        // The exception arrives as a pointer to a heap object, and this handler has to free it.
        delete e;
    }
    EXPECT_EQ(map->Remove(2), 1);
    EXPECT_EQ(map->Remove(2), 0);
    EXPECT_EQ(map->get_Count(), 2);
}

TEST(Dictionary, ReplacementReleasesTheOldValue) {
    SmartPtr<Plain> first(new Plain(1)), second(new Plain(2));
    SmartPtr<Dictionary<String, SmartPtr<Plain>>> map(new Dictionary<String, SmartPtr<Plain>>());
    map->set_Item(u"k", first);
    // One reference is held by first and one by the map; replacing the value must give the second
    // one back.
    EXPECT_EQ(first->RefCountForDiagnostics(), 2);
    map->set_Item(u"k", second);
    EXPECT_EQ(first->RefCountForDiagnostics(), 1);
    EXPECT_EQ(map->get_Item(u"k").get(), second.get());
    EXPECT_EQ(map->get_Count(), 1);
    map = nullptr;
    EXPECT_EQ(second->RefCountForDiagnostics(), 1);
}

TEST(Dictionary, ChangesInvalidateEnumerators) {
    // One operation and whether it must invalidate enumerators. The flag does not follow from
    // visible change: storing an equal value or removing an absent key invalidates too, while
    // removing a pair whose value differs does not. The operations are plain function pointers, so
    // the lambdas cannot capture.
    struct Case {
        const char* name;
        void (*op)(IntMap&);
        bool changes;
    };
    const Case cases[] = {
        {"set_Item new", [](IntMap& m) { m.set_Item(9, 0); }, true},
        {"set_Item same", [](IntMap& m) { m.set_Item(1, 10); }, true},
        {"Remove absent", [](IntMap& m) { m.Remove(9); }, true},
        {"Clear", [](IntMap& m) { m.Clear(); }, true},
        {"Add pair", [](IntMap& m) { m.Add(SmartPtr<Pair>(new Pair(1, 10))); }, true},
        {"Remove pair absent", [](IntMap& m) { m.Remove(SmartPtr<Pair>(new Pair(1, 99))); }, false},
        {"Remove pair present", [](IntMap& m) { m.Remove(SmartPtr<Pair>(new Pair(1, 10))); }, true},
        {"reads", [](IntMap& m) {
             int v;
             m.ContainsKey(1); m.TryGetValue(1, v); m.get_Item(1); m.ContainsValue(10);
             m.get_Keys(); m.get_Values(); m.GetEnumerator();
             m.Contains(SmartPtr<Pair>(new Pair(1, 10)));
             m.CopyTo(SmartPtr<List<SmartPtr<Pair>>>(new List<SmartPtr<Pair>>()));
         }, false},
    };
    for (const Case& c : cases) {
        auto map = MakeMap({1, 2});
        auto e = map->GetEnumerator();
        // This one is run to its end before the operation, so that Reset is tested on a finished
        // enumerator and MoveNext on a fresh one.
        auto ended = map->GetEnumerator();
        while (ended->MoveNext()) {}
        c.op(*map);
        if (c.changes) {
            EXPECT_TRUE(Throws<InvalidOperationException>([&] { e->MoveNext(); }, u"enumerator is invalidated, MoveNext() failed")) << c.name;
            EXPECT_TRUE(Throws<InvalidOperationException>([&] { ended->Reset(); }, u"enumerator is invalidated, Reset() failed")) << c.name;
        } else {
            EXPECT_EQ(e->MoveNext(), 1) << c.name;
            // Passes by not throwing.
            ended->Reset();
        }
    }
}

TEST(Dictionary, EnumeratorRefillsOnePair) {
    auto map = MakeMap({1, 2});
    auto e = map->GetEnumerator();
    EXPECT_TRUE(e->get_Current().IsNull());
    ASSERT_EQ(e->MoveNext(), 1);
    SmartPtr<Pair> first = e->get_Current();
    int firstKey = first->Key;
    ASSERT_EQ(e->MoveNext(), 1);
    // The enumerator overwrites the pair it handed out before, so a caller who wants to keep an
    // entry must copy its key and value.
    EXPECT_EQ(e->get_Current().get(), first.get());
    EXPECT_NE(first->Key, firstKey);
    EXPECT_EQ(first->Value, first->Key * 10);
    EXPECT_EQ(e->MoveNext(), 0);
    // Moving on after the end is allowed and keeps answering 0.
    EXPECT_EQ(e->MoveNext(), 0);
    e->Reset();
    EXPECT_TRUE(e->get_Current().IsNull());

    auto empty = MakeMap({});
    auto none = empty->GetEnumerator();
    EXPECT_EQ(none->MoveNext(), 0);
    EXPECT_TRUE(none->get_Current().IsNull());
    EXPECT_TRUE(Throws<ArgumentNullException>([] { DictionaryEnumerator<int, int> d(nullptr); }, u"dict is NULL"));
}

// The enumerator holds the dictionary: enumerating one that only the enumerator holds
// is safe (under ASan this catches a use after free).
TEST(Dictionary, EnumeratorKeepsTemporaryAlive) {
    auto e = MakeMap({1, 2, 3})->GetEnumerator();
    int sum = 0;
    while (e->MoveNext()) sum += e->get_Current()->Value;
    // 10 + 20 + 30.
    EXPECT_EQ(sum, 60);
}

TEST(Dictionary, StringKeys) {
    SmartPtr<Dictionary<String, int>> map(new Dictionary<String, int>());
    map->set_Item(u"Abc", 1);
    map->set_Item(u"abc", 2);
    // Null and the empty string are separate keys although both hash to 0, so the lookup must tell
    // them apart by comparison, not by hash.
    map->set_Item(String::Null(), 3);
    map->set_Item(u"", 4);
    EXPECT_EQ(map->get_Count(), 4);
    EXPECT_EQ(map->get_Item(u"abc"), 2);
    EXPECT_EQ(map->get_Item(String::Null()), 3);
    EXPECT_EQ(map->get_Item(u""), 4);

    // The single character 0x41 plus the length 1 shifted to bit 17, which is 0x20000.
    EXPECT_EQ(ElementTraits<String>::Hash(u"A"), 0x00020041u);
    EXPECT_EQ(ElementTraits<String>::Hash(u""), 0u);
    EXPECT_EQ(ElementTraits<String>::Hash(String::Null()), 0u);
    // "abc": a = 0x61, then 0xC2 ^ 0x62 = 0xA0, then 0x140 ^ 0x63 = 0x123; length 3 from bit 17
    EXPECT_EQ(ElementTraits<String>::Hash(u"abc"), 0x00060123u);
}

TEST(Dictionary, ObjectKeysHashFirstThenEquals) {
    using Key = SmartPtr<Hashed>;
    SmartPtr<Dictionary<Key, int>> map(new Dictionary<Key, int>());
    map->set_Item(Key(new Hashed(1, 100)), 1);
    map->set_Item(Key(new Hashed(1, 200)), 2); // equal, but another hash: another key
    EXPECT_EQ(map->get_Count(), 2);
    map->set_Item(Key(new Hashed(1, 100)), 3); // equal and same hash: replaces
    EXPECT_EQ(map->get_Count(), 2);
    EXPECT_EQ(map->get_Item(Key(new Hashed(1, 100))), 3);
    // Null is a valid object key and must not be dereferenced for its hash.
    map->set_Item(nullptr, 4);
    EXPECT_EQ(map->get_Item(nullptr), 4);

    using BoxKey = SmartPtr<Base::Box<HWND>>;
    SmartPtr<Dictionary<BoxKey, String>> boxes(new Dictionary<BoxKey, String>());
    // The lookup below uses a different box object, so it succeeds just because boxes hash and
    // compare by value.
    boxes->set_Item(BoxKey(new Base::Box<HWND>(42)), u"window");
    EXPECT_TRUE(boxes->get_Item(BoxKey(new Base::Box<HWND>(42))) == u"window");
    EXPECT_EQ(boxes->ContainsKey(BoxKey(new Base::Box<HWND>(43))), 0);
}

TEST(Dictionary, PairCollection) {
    auto map = MakeMap({1, 2, 3});
    EXPECT_EQ(map->Contains(SmartPtr<Pair>(new Pair(2, 20))), 1);
    EXPECT_EQ(map->Contains(SmartPtr<Pair>(new Pair(2, 21))), 0);
    // Key 2 exists but holds 20, so a pair with 21 does not match and nothing is removed.
    map->Remove(SmartPtr<Pair>(new Pair(2, 21)));
    EXPECT_EQ(map->get_Count(), 3);
    map->Remove(SmartPtr<Pair>(new Pair(2, 20)));
    EXPECT_EQ(map->get_Count(), 2);
    map->Add(SmartPtr<Pair>(new Pair(4, 40)));
    EXPECT_EQ(map->get_Item(4), 40);

    // The unary plus turns each lambda into a function pointer, giving the list one element type.
    for (auto op : {+[](IntMap& m) { m.Add(SmartPtr<Pair>()); }, +[](IntMap& m) { m.Contains(nullptr); },
                    +[](IntMap& m) { m.Remove(SmartPtr<Pair>()); }})
        EXPECT_TRUE(Throws<ArgumentNullException>([&] { op(*map); }, u"pair is NULL"));
    EXPECT_TRUE(Throws<ArgumentNullException>([&] { map->CopyTo(nullptr); }, u"Collection is NULL"));

    // CopyTo makes a new pair per entry, in enumeration order; keys and values are
    // snapshots in the same order.
    SmartPtr<List<SmartPtr<Pair>>> pairs(new List<SmartPtr<Pair>>());
    map->CopyTo(pairs);
    // The map now holds 1, 3 and 4. The order is read from an enumerator instead of assumed, and
    // the copied pairs, keys and values are all measured against it.
    std::vector<int> order = Order(*map);
    ASSERT_EQ(pairs->get_Count(), 3);
    EXPECT_NE(pairs->get_Item(0).get(), pairs->get_Item(1).get());
    auto keys = map->get_Keys();
    auto values = map->get_Values();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pairs->get_Item(i)->Key, order[i]);
        // get_Item is reached by casting to the concrete list; a result of another type would
        // throw from the cast and fail the test.
        EXPECT_EQ(dynamic_cast<List<int>&>(*keys).get_Item(i), order[i]);
        EXPECT_EQ(dynamic_cast<List<int>&>(*values).get_Item(i), order[i] * 10);
    }
    map->set_Item(9, 90);
    EXPECT_EQ(keys->get_Count(), 3); // a snapshot

    // Into itself: every pair is already there, so nothing changes but the values'
    // replacement by equal ones.
    map->CopyTo(map);
    EXPECT_EQ(map->get_Count(), 4);
    EXPECT_EQ(map->get_Item(9), 90);
}

TEST(Dictionary, BinCountsFollowThePrimeRule) {
    const std::uint64_t listed[] = {17, 23, 29, 37, 41, 53, 67, 83, 103, 131, 163, 211, 257};
    std::uint64_t previous = 0;
    for (std::uint64_t p : listed) {
        // Tests both ends of every gap: 18 and 23 must both give 23, then 24 and 29 both give 29.
        // A missing or extra entry in the table would show at one of the ends.
        EXPECT_EQ(HashTableSize::PickBinCount(previous + 1), p);
        EXPECT_EQ(HashTableSize::PickBinCount(p), p);
        previous = p;
    }
    EXPECT_EQ(HashTableSize::PickBinCount(0), 17u);
    EXPECT_EQ(HashTableSize::PickBinCount(13316089), 13316089u);
    // Past the listed end: the first prime above 2^24, then above 2^(73/3).
    EXPECT_EQ(HashTableSize::PickBinCount(13316090), 16777259u);
    EXPECT_EQ(HashTableSize::PickBinCount(16777260), 21137981u);
    EXPECT_EQ(HashTableSize::PickBinCount(3408917819u), 3408917819u);
    // Here the request comes back unchanged although it is even and so not prime: rounding up has
    // stopped.
    EXPECT_EQ(HashTableSize::PickBinCount(3408917820u), 3408917820u);
    EXPECT_EQ(HashTableSize::ForCount(39), 53u);
    // The limit is two and a quarter entries per bin, rounded down: 17 * 2.25 = 38.25.
    EXPECT_EQ(HashTableSize::GrowAbove(17), 38u);
    // No count lies below 0, so this limit never asks a table of 67 bins to shrink.
    EXPECT_EQ(HashTableSize::ShrinkBelow(67), 0u);
    // A quarter of the bins, rounded down: 163 / 4 = 40.75.
    EXPECT_EQ(HashTableSize::ShrinkBelow(163), 40u);
}

// Integer keys hash to themselves, so the enumeration order shows the table: bins in
// ascending order, each chain newest first, and a rebuild walks the old order pushing
// each node to the head of its new chain.
TEST(Dictionary, GrowthAndEnumerationOrder) {
    SmartPtr<IntMap> map(new IntMap());
    map->set_Item(0, 0);
    map->set_Item(901, 0); // 901 = 17 x 53: bin 0 both before and after growth
    for (int k = 1; k <= 36; ++k) map->set_Item(k, 0);
    ASSERT_EQ(map->get_Count(), 38); // 17 bins hold up to 38
    std::vector<int> order = Order(*map);
    // Bin 0 holds 0, 901, 17 and 34 in order of insertion and is read newest first. Bin 1 follows
    // with 35, 18 and 1.
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 7), (std::vector<int>{34, 17, 901, 0, 35, 18, 1}));

    map->set_Item(37, 0); // 39 > 38: 53 bins
    order = Order(*map);
    // The rebuild meets 901 before 0 and pushes each to the head of bin 0, so the two swap places.
    // Keys 1 to 37 now have a bin each and come in ascending order.
    std::vector<int> expected = {0, 901};
    for (int k = 1; k <= 37; ++k) expected.push_back(k);
    EXPECT_EQ(order, expected);

    for (int k = 38; k < 119; ++k)
        if (k != 53 && k != 106) map->set_Item(k, 0);
    // Left out of the loop above so that it goes in last, which puts it at the head of bin 0,
    // before 0 and 901. With it the count is 39 + 79 + 1 = 119, the most that 53 bins take.
    map->set_Item(53, 0);
    ASSERT_EQ(map->get_Count(), 119); // 53 bins hold up to 119
    order = Order(*map);
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 3), (std::vector<int>{53, 0, 901}));
    // With 163 bins, 901 moves to bin 86 because 901 = 5 * 163 + 86, and bin 0 keeps just the key
    // 0.
    map->set_Item(106, 0); // 120: 163 bins, so 0, 53 and 106 part
    order = Order(*map);
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 3), (std::vector<int>{0, 1, 2}));

    // Shrinking: below 40 entries (163 / 4) the table goes back to 53 bins (39 * 4 / 3 = 52).
    for (int k = 120; k-- > 39;) map->Remove(k);
    map->Remove(901);
    // Keys 0 to 38 are left, one entry below the limit of 40.
    ASSERT_EQ(map->get_Count(), 39);
    map->Remove(38);
    // Key 53 comes ahead of 0 only when both share bin 0, which shows that the table is back at 53
    // bins. With 163 bins it would come last.
    map->set_Item(53, 0);
    order = Order(*map);
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 3), (std::vector<int>{53, 0, 1}));

    // Clear starts again from 17 bins.
    map->Clear();
    EXPECT_EQ(map->get_Count(), 0);
    map->set_Item(0, 0);
    map->set_Item(17, 0);
    // 17 shares bin 0 with 0 only in a table of 17 bins; with 53 bins the order would be 0, 17.
    EXPECT_EQ(Order(*map), (std::vector<int>{17, 0}));
}

TEST(Dictionary, ManyEntriesRoundTrip) {
    SmartPtr<Dictionary<String, int>> map(new Dictionary<String, int>());
    for (int i = 0; i < 5000; ++i) map->set_Item(String::Format(u"key%d", i), i);
    // Takes out the even numbers, so the expected answer of ContainsKey for each i below is simply
    // i % 2.
    for (int i = 0; i < 5000; i += 2) map->Remove(String::Format(u"key%d", i));
    EXPECT_EQ(map->get_Count(), 2500);
    for (int i = 0; i < 5000; ++i) EXPECT_EQ(map->ContainsKey(String::Format(u"key%d", i)), i % 2) << i;
    // Counts the entries by walking the chains, independently of the stored count, so a node lost
    // or visited twice would show.
    EXPECT_EQ(static_cast<int>(Order(*map).size()), 2500);
}
