#pragma once
#include "base/ChangeCounter.h"
#include "base/DictionaryEnumerator.h"
#include "base/ElementTraits.h"
#include "base/Exception.h"
#include "base/HashTableSize.h"
#include "base/ICollection.h"
#include "base/IDictionary.h"
#include "base/KeyValuePair.h"
#include "base/List.h"
#include "base/SmartPtr.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace Base {

// The hash map: unique keys (integers, enumerations, strings, smart or raw pointers to
// objects) hashed and compared by ElementTraits, so string keys are case-sensitive and
// object keys use the objects' GetHashCode and Equals. It is also a collection and an
// enumerable of key-value pairs.
//
// A chained table that starts with 17 bins; a new key goes to the head of its bin's
// chain. When the count exceeds bins x 2.25 the table is rebuilt with
// HashTableSize::ForCount(count) bins; when a removal takes it below bins x 0.25
// (once that is at least 17) it is rebuilt smaller. Enumeration (enumerators, get_Keys,
// get_Values, CopyTo) runs through the bins in ascending order and each chain from its
// head, so it depends on the hashes and the table's size.
//
// set_Item, Add, Clear and Remove(key) change the version (Remove even for an absent
// key), which invalidates every enumerator. A dictionary lives on the heap and is held
// by SmartPtr (its destructor is not public). Not thread-safe: owners that share one
// guard every use with a Lock.
template <class K, class V>
class Dictionary : public virtual IDictionary<K, V>,
                   public virtual ICollection<SmartPtr<KeyValuePair<K, V>>>,
                   public virtual IEnumerable<SmartPtr<KeyValuePair<K, V>>>,
                   public virtual Object {
public:
    using Pair = KeyValuePair<K, V>;
    using PairPtr = SmartPtr<Pair>;

    Dictionary() : bins_(HashTableSize::kInitialBins, nullptr) { SetThresholds(); }
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    // IDictionary
    V get_Item(K key) const override;
    void set_Item(K key, V value) override;
    SmartPtr<ICollection<K>> get_Keys() const override;
    SmartPtr<ICollection<V>> get_Values() const override;
    void Add(K key, V value) override { set_Item(std::move(key), std::move(value)); }
    int ContainsKey(K key) const override { return Find(key) != nullptr ? 1 : 0; }
    int Remove(K key) override;
    int TryGetValue(K key, V& value) const override;

    // ICollection of pairs. A null pair throws ArgumentNullException "pair is NULL".
    int get_IsReadOnly() const override { return 0; }
    int get_IsSynchronized() const override { return 0; }
    int get_Count() const override { return static_cast<int>(count_); }
    void Add(PairPtr pair) override;
    void Clear() override;
    // The pair's key is present with an equal value.
    int Contains(PairPtr pair) const override;
    // A new pair per entry, in enumeration order. A null target throws
    // ArgumentNullException "Collection is NULL".
    void CopyTo(ICollection<PairPtr>* target) const override;
    // Removes the key only when Contains(pair); otherwise no change at all.
    void Remove(PairPtr pair) override;

    // IEnumerable of pairs
    SmartPtr<IEnumerator<PairPtr>> GetEnumerator() const override {
        return SmartPtr<IEnumerator<PairPtr>>(new DictionaryEnumerator<K, V>(this));
    }

    // Some entry's value equals value; walks every entry.
    virtual int ContainsValue(V value) const;

protected:
    ~Dictionary() override { DeleteChains(std::move(bins_)); }

private:
    friend class DictionaryEnumerator<K, V>;
    using KeyTraits = ElementTraits<K>;
    using ValueTraits = ElementTraits<V>;

    struct Node {
        K key;
        V value;
        Node* next;
        std::uint32_t hash;
    };
    using Bins = std::vector<Node*>;

    Node* Find(const K& key) const;
    const Node* First() const { return FirstFrom(0); }
    const Node* Next(const Node* node) const;
    const Node* FirstFrom(std::size_t bin) const;
    void SetThresholds();
    // Moves every node to bins, each to the head of its new chain, in enumeration order.
    void Rehash(Bins bins);
    static void DeleteChains(Bins bins);

    Bins bins_;
    std::size_t count_ = 0;
    std::uint64_t growAbove_ = 0;
    std::uint64_t shrinkBelow_ = 0;
    ChangeCounter version_;
};

// ---- implementation ----

template <class K, class V>
void Dictionary<K, V>::SetThresholds() {
    growAbove_ = HashTableSize::GrowAbove(bins_.size());
    shrinkBelow_ = HashTableSize::ShrinkBelow(bins_.size());
}

template <class K, class V>
typename Dictionary<K, V>::Node* Dictionary<K, V>::Find(const K& key) const {
    std::uint32_t hash = KeyTraits::Hash(key);
    for (Node* node = bins_[hash % bins_.size()]; node != nullptr; node = node->next)
        if (node->hash == hash && KeyTraits::Equals(node->key, key)) return node;
    return nullptr;
}

template <class K, class V>
const typename Dictionary<K, V>::Node* Dictionary<K, V>::FirstFrom(std::size_t bin) const {
    for (; bin < bins_.size(); ++bin)
        if (bins_[bin] != nullptr) return bins_[bin];
    return nullptr;
}

template <class K, class V>
const typename Dictionary<K, V>::Node* Dictionary<K, V>::Next(const Node* node) const {
    return node->next != nullptr ? node->next : FirstFrom(node->hash % bins_.size() + 1);
}

template <class K, class V>
void Dictionary<K, V>::Rehash(Bins bins) {
    for (Node* head : bins_) {
        for (Node* node = head; node != nullptr;) {
            Node* next = node->next;
            Node*& chain = bins[node->hash % bins.size()];
            node->next = chain;
            chain = node;
            node = next;
        }
    }
    bins_.swap(bins);
    SetThresholds();
}

template <class K, class V>
void Dictionary<K, V>::DeleteChains(Bins bins) {
    for (Node* head : bins) {
        for (Node* node = head; node != nullptr;) {
            Node* next = node->next;
            delete node;
            node = next;
        }
    }
}

template <class K, class V>
V Dictionary<K, V>::get_Item(K key) const {
    const Node* node = Find(key);
    if (node == nullptr)
        Throw<KeyNotFoundException>();
    return node->value;
}

template <class K, class V>
int Dictionary<K, V>::TryGetValue(K key, V& value) const {
    const Node* node = Find(key);
    if (node == nullptr) return 0;
    value = node->value;
    return 1;
}

// Everything that can fail to allocate happens before the table changes.
template <class K, class V>
void Dictionary<K, V>::set_Item(K key, V value) {
    version_.Bump();
    if (Node* node = Find(key)) {
        // The old value leaves with the argument, after the node holds the new one.
        std::swap(node->value, value);
        return;
    }
    if (count_ >= static_cast<std::size_t>(INT_MAX)) throw std::bad_alloc();
    Bins grown;
    if (count_ + 1 > growAbove_)
        grown.assign(HashTableSize::ForCount(count_ + 1), nullptr);
    std::uint32_t hash = KeyTraits::Hash(key);
    Node*& chain = bins_[hash % bins_.size()];
    chain = new Node{std::move(key), std::move(value), chain, hash};
    ++count_;
    if (!grown.empty()) Rehash(std::move(grown));
}

template <class K, class V>
int Dictionary<K, V>::Remove(K key) {
    version_.Bump();
    std::uint32_t hash = KeyTraits::Hash(key);
    Node** link = &bins_[hash % bins_.size()];
    while (*link != nullptr && !((*link)->hash == hash && KeyTraits::Equals((*link)->key, key)))
        link = &(*link)->next;
    if (*link == nullptr) return 0;
    // Deleted only once the table is consistent: releasing the key or value may run
    // any destructor, and that may look at this dictionary.
    std::unique_ptr<Node> removed(*link);
    *link = removed->next;
    --count_;
    if (count_ < shrinkBelow_) {
        try {
            Rehash(Bins(HashTableSize::ForCount(count_), nullptr));
        } catch (const std::bad_alloc&) {
            // A larger table than needed is still a correct one.
        }
    }
    return 1;
}

template <class K, class V>
void Dictionary<K, V>::Clear() {
    version_.Bump();
    Bins old(HashTableSize::kInitialBins, nullptr);
    old.swap(bins_);
    count_ = 0;
    SetThresholds();
    DeleteChains(std::move(old));
}

template <class K, class V>
void Dictionary<K, V>::Add(PairPtr pair) {
    if (pair.IsNull())
        Throw<ArgumentNullException>(u"pair is NULL");
    set_Item(pair->Key, pair->Value);
}

template <class K, class V>
int Dictionary<K, V>::Contains(PairPtr pair) const {
    if (pair.IsNull())
        Throw<ArgumentNullException>(u"pair is NULL");
    const Node* node = Find(pair->Key);
    return node != nullptr && ValueTraits::Equals(node->value, pair->Value) ? 1 : 0;
}

template <class K, class V>
void Dictionary<K, V>::Remove(PairPtr pair) {
    if (pair.IsNull())
        Throw<ArgumentNullException>(u"pair is NULL");
    if (Contains(pair)) Remove(pair->Key);
}

// The pairs are made first, so a target whose Add changes this dictionary (this very
// dictionary included) does not disturb the walk.
template <class K, class V>
void Dictionary<K, V>::CopyTo(ICollection<PairPtr>* target) const {
    if (target == nullptr)
        Throw<ArgumentNullException>(u"Collection is NULL");
    std::vector<PairPtr> pairs;
    pairs.reserve(count_);
    for (const Node* node = First(); node != nullptr; node = Next(node))
        pairs.push_back(PairPtr(new Pair(node->key, node->value)));
    for (PairPtr& pair : pairs) target->Add(pair);
}

template <class K, class V>
SmartPtr<ICollection<K>> Dictionary<K, V>::get_Keys() const {
    SmartPtr<List<K>> keys(new List<K>());
    for (const Node* node = First(); node != nullptr; node = Next(node)) keys->Add(node->key);
    return keys;
}

template <class K, class V>
SmartPtr<ICollection<V>> Dictionary<K, V>::get_Values() const {
    SmartPtr<List<V>> values(new List<V>());
    for (const Node* node = First(); node != nullptr; node = Next(node)) values->Add(node->value);
    return values;
}

template <class K, class V>
int Dictionary<K, V>::ContainsValue(V value) const {
    for (const Node* node = First(); node != nullptr; node = Next(node))
        if (ValueTraits::Equals(node->value, value)) return 1;
    return 0;
}

} // namespace Base
