#pragma once
#include "base/ChangeCounter.h"
#include "base/ElementTraits.h"
#include "base/Exception.h"
#include "base/IList.h"
#include "base/ListEnumerator.h"
#include "base/SmartPtr.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace Base {

// The ordered collection: a growable array of T (an integer, an enumeration, a
// String, a SmartPtr or a raw pointer) with access by index, search, ranges, reversal
// and sorting. Elements are stored by value (a SmartPtr element holds a reference).
// Equality and order of elements follow ElementTraits.
//
// Every change adds 1 to the list's change count, which invalidates its enumerators
// and iterators; bad arguments throw before anything changes. A list lives on the
// heap and is held by SmartPtr (its destructor is not public). Not thread-safe: an
// owner that shares a list guards every use, enumeration included, with a Lock.
//
// Range-for works on a list and on a SmartPtr to one:
//   for (const auto& item : *list) ...   or   for (const auto& item : list) ...
// The iterators read through get_Item and throw, like MoveNext, once the list changed.
template <class T>
class List : public virtual IList<T>, public virtual Object {
public:
    List() = default;
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    // IEnumerable
    SmartPtr<IEnumerator<T>> GetEnumerator() const override { return SmartPtr<IEnumerator<T>>(new ListEnumerator<T>(this)); }

    // ICollection
    int get_IsReadOnly() const override { return 0; }
    int get_IsSynchronized() const override { return 0; }
    int get_Count() const override { return static_cast<int>(items_.size()); }
    void Add(T item) override;
    // Destroys every element and frees the storage.
    void Clear() override;
    int Contains(T item) const override { return IndexOf(std::move(item)) >= 0 ? 1 : 0; }
    // Count is read once, so copying a list into itself doubles it. A null target
    // throws ArgumentNullException "collection cannot be NULL".
    void CopyTo(ICollection<T>* target) const override;
    // Removes the first equal element; no change (and no count) when there is none.
    void Remove(T item) override;

    // IList. Out of range: ArgumentOutOfRangeException "index is out of range". The
    // reference stays valid until the storage is next changed in size.
    const T& get_Item(int index) const override;
    T& get_Item(int index) override;
    void set_Item(int index, T value) override;
    int IndexOf(T item) const override;
    // index == Count appends; outside 0..Count: ArgumentOutOfRangeException "index is invalid".
    void Insert(int index, T item) override;
    // Outside 0..Count-1: ArgumentOutOfRangeException "index is invalid".
    void RemoveAt(int index) override;

    virtual int IsEmpty() const { return items_.empty() ? 1 : 0; }
    // Appends the elements of collection in order (a list as it was at the start, so a
    // list added to itself doubles). A null collection throws ArgumentNullException
    // "collection cannot be NULL".
    virtual void AddRange(const IEnumerable<T>* collection);
    // Always -1: the list is not searched.
    virtual int Search(T item, int) const;
    // Copies of index..index+count-1. Ranges check as: index < 0, count < 0,
    // index >= Count or index + count - 1 >= Count throws ArgumentOutOfRangeException
    // "index and/or count are invalid" (so no range, even an empty one, starts at Count).
    virtual SmartPtr<List<T>> GetRange(int index, int count) const;
    // Inserts the elements of collection at index, in order; the list itself inserts
    // one copy of itself as it was. Index outside 0..Count: ArgumentOutOfRangeException
    // "index is invalid"; then a null collection: ArgumentNullException "collection is NULL".
    virtual void InsertRange(int index, const IEnumerable<T>* collection);
    virtual int LastIndexOf(T item) const;
    // A change even when count is 0.
    virtual void RemoveRange(int index, int count);
    virtual void Reverse(int index, int count);
    // The whole list; nothing for an empty one.
    virtual void Reverse();
    // Ascending, by an in-place quicksort around the middle element of each range. Not
    // stable; equal elements end where the partition steps leave them.
    virtual void Sort();

    // The same list, or a List of the same T with pairwise equal elements.
    bool Equals(Object* other) override;

    // Elements the storage holds room for.
    int get_Capacity() const { return static_cast<int>(std::min<std::size_t>(items_.capacity(), INT_MAX)); }

    class Iterator {
    public:
        Iterator(const List* list, int index) : list_(list), index_(index), version_(list->version_.get()) {}
        const T& operator*() const { return list_->get_Item(index_); }
        const T* operator->() const { return &list_->get_Item(index_); }
        Iterator& operator++();
        bool operator==(const Iterator& other) const { return index_ == other.index_; }
        bool operator!=(const Iterator& other) const { return index_ != other.index_; }

    private:
        const List* list_;
        int index_;
        std::int32_t version_;
    };
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, get_Count()); }

protected:
    ~List() override = default;

private:
    friend class ListEnumerator<T>;
    using Traits = ElementTraits<T>;

    void CheckItemIndex(int index) const;
    void CheckRange(int index, int count) const;
    void CheckInsertIndex(int index) const;
    // Makes room for one more element by the growth rule: exactly 1 at first, then
    // half as much again.
    void GrowForOne();
    void InsertAt(int index, T item);
    void RemoveIndex(int index);
    void QuickSort(int left, int right);
    int Partition(int left, int right);
    void Exchange(int a, int b);

    std::vector<T> items_;
    ChangeCounter version_;
};

// Range-for over a SmartPtr to a list; the SmartPtr keeps the list alive for the loop.
// A null pointer throws ArgumentNullException "list is NULL".
template <class T>
typename List<T>::Iterator begin(const SmartPtr<List<T>>& list) {
    if (list.IsNull())
        Throw<ArgumentNullException>(u"list is NULL");
    return list->begin();
}

template <class T>
typename List<T>::Iterator end(const SmartPtr<List<T>>& list) {
    if (list.IsNull())
        Throw<ArgumentNullException>(u"list is NULL");
    return list->end();
}

// ---- implementation ----

template <class T>
typename List<T>::Iterator& List<T>::Iterator::operator++() {
    if (version_ != list_->version_.get())
        Throw<InvalidOperationException>(u"enumerator is invalidated, MoveNext() failed");
    ++index_;
    return *this;
}

template <class T>
void List<T>::CheckItemIndex(int index) const {
    if (index < 0 || index >= get_Count())
        Throw<ArgumentOutOfRangeException>(u"index is out of range");
}

template <class T>
void List<T>::CheckRange(int index, int count) const {
    if (index < 0 || count < 0 || index >= get_Count() ||
        static_cast<std::int64_t>(index) + count - 1 >= get_Count())
        Throw<ArgumentOutOfRangeException>(u"index and/or count are invalid");
}

template <class T>
void List<T>::CheckInsertIndex(int index) const {
    if (index < 0 || index > static_cast<int>(items_.size()))
        Throw<ArgumentOutOfRangeException>(u"index is invalid");
}

template <class T>
void List<T>::GrowForOne() {
    std::size_t size = items_.size(), capacity = items_.capacity();
    if (size < capacity) return;
    if (size >= static_cast<std::size_t>(INT_MAX)) throw std::bad_alloc();
    std::size_t needed = size + 1;
    items_.reserve(capacity == 0 ? needed : std::max(needed, capacity + capacity / 2));
}

template <class T>
void List<T>::InsertAt(int index, T item) {
    version_.Bump();
    GrowForOne();
    items_.insert(items_.begin() + index, std::move(item));
}

template <class T>
void List<T>::Add(T item) {
    InsertAt(get_Count(), std::move(item));
}

template <class T>
void List<T>::Insert(int index, T item) {
    CheckInsertIndex(index);
    InsertAt(index, std::move(item));
}

// Removed elements are released only once the list is consistent again: releasing
// one may run any destructor, and that may look at this list.
template <class T>
void List<T>::RemoveAt(int index) {
    if (index < 0 || index >= get_Count())
        Throw<ArgumentOutOfRangeException>(u"index is invalid");
    RemoveIndex(index);
}

template <class T>
void List<T>::RemoveIndex(int index) {
    version_.Bump();
    [[maybe_unused]] T removed = std::move(items_[index]);
    items_.erase(items_.begin() + index);
}

template <class T>
void List<T>::RemoveRange(int index, int count) {
    CheckRange(index, count);
    version_.Bump();
    auto first = items_.begin() + index, last = first + count;
    std::vector<T> removed(std::make_move_iterator(first), std::make_move_iterator(last));
    items_.erase(first, last);
}

template <class T>
void List<T>::Clear() {
    version_.Bump();
    std::vector<T> removed;
    removed.swap(items_);
}

template <class T>
void List<T>::Remove(T item) {
    int index = IndexOf(std::move(item));
    if (index >= 0) RemoveIndex(index);
}

template <class T>
const T& List<T>::get_Item(int index) const {
    CheckItemIndex(index);
    return items_[index];
}

template <class T>
T& List<T>::get_Item(int index) {
    CheckItemIndex(index);
    return items_[index];
}

template <class T>
void List<T>::set_Item(int index, T value) {
    CheckItemIndex(index);
    version_.Bump();
    // The old element leaves with value, after the slot holds the new one.
    std::swap(items_[index], value);
}

template <class T>
int List<T>::IndexOf(T item) const {
    for (int i = 0; i < get_Count(); ++i)
        if (Traits::Equals(get_Item(i), item)) return i;
    return -1;
}

template <class T>
int List<T>::LastIndexOf(T item) const {
    for (int i = get_Count() - 1; i >= 0; --i)
        if (Traits::Equals(get_Item(i), item)) return i;
    return -1;
}

template <class T>
int List<T>::Search(T, int) const {
    return -1;
}

// Each element is copied into Add's argument before Add runs, so a target that is this
// very list may grow its storage safely.
template <class T>
void List<T>::CopyTo(ICollection<T>* target) const {
    if (target == nullptr)
        Throw<ArgumentNullException>(u"collection cannot be NULL");
    int count = get_Count();
    for (int i = 0; i < count; ++i) target->Add(get_Item(i));
}

template <class T>
void List<T>::AddRange(const IEnumerable<T>* collection) {
    if (collection == nullptr)
        Throw<ArgumentNullException>(u"collection cannot be NULL");
    if (auto* list = dynamic_cast<const IList<T>*>(collection)) {
        int count = list->get_Count();
        for (int i = 0; i < count; ++i) Add(list->get_Item(i));
        return;
    }
    SmartPtr<IEnumerator<T>> e = collection->GetEnumerator();
    while (e->MoveNext()) Add(e->get_Current());
}

template <class T>
void List<T>::InsertRange(int index, const IEnumerable<T>* collection) {
    CheckInsertIndex(index);
    if (collection == nullptr)
        Throw<ArgumentNullException>(u"collection is NULL");
    SmartPtr<List<T>> snapshot;
    if (collection == static_cast<const IEnumerable<T>*>(this)) {
        snapshot = new List<T>();
        CopyTo(snapshot);
        collection = snapshot;
    }
    SmartPtr<IEnumerator<T>> e = collection->GetEnumerator();
    for (int at = index; e->MoveNext(); ++at) InsertAt(at, e->get_Current());
}

template <class T>
SmartPtr<List<T>> List<T>::GetRange(int index, int count) const {
    CheckRange(index, count);
    SmartPtr<List<T>> range(new List<T>());
    for (int i = index; i < index + count; ++i) range->Add(get_Item(i));
    return range;
}

template <class T>
void List<T>::Reverse(int index, int count) {
    CheckRange(index, count);
    for (int i = index, j = index + count - 1; i < j; ++i, --j) {
        T atJ = get_Item(j);
        T atI = get_Item(i);
        set_Item(j, std::move(atI));
        set_Item(i, std::move(atJ));
    }
}

template <class T>
void List<T>::Reverse() {
    if (get_Count() != 0) Reverse(0, get_Count());
}

template <class T>
void List<T>::Sort() {
    if (get_Count() >= 2) QuickSort(0, get_Count() - 1);
}

// Recurses into the smaller side and loops on the larger, so the depth stays within
// log2(Count); the two sides are disjoint, so the order of work leaves the result
// unchanged.
template <class T>
void List<T>::QuickSort(int left, int right) {
    while (left < right) {
        int p = Partition(left, right);
        if (p - left < right - p) {
            QuickSort(left, p - 1);
            left = p + 1;
        } else {
            QuickSort(p + 1, right);
            right = p - 1;
        }
    }
}

// Moves the middle element to the end, gathers the elements that order before it at
// the front, and puts it after them; returns its final index.
template <class T>
int List<T>::Partition(int left, int right) {
    int mid = left + (right - left) / 2;
    T pivot = get_Item(mid);
    Exchange(mid, right);
    int store = left;
    for (int i = left; i < right; ++i) {
        if (Traits::Compare(get_Item(i), pivot) < 0) {
            Exchange(i, store);
            ++store;
        }
    }
    Exchange(store, right);
    return store;
}

template <class T>
void List<T>::Exchange(int a, int b) {
    T atA = get_Item(a);
    T atB = get_Item(b);
    set_Item(a, std::move(atB));
    set_Item(b, std::move(atA));
}

template <class T>
bool List<T>::Equals(Object* other) {
    if (other == static_cast<Object*>(this)) return true;
    auto* list = dynamic_cast<List<T>*>(other);
    if (list == nullptr || list->get_Count() != get_Count()) return false;
    const List<T>& self = *this;
    const List<T>& that = *list;
    for (int i = 0; i < self.get_Count(); ++i)
        if (!Traits::Equals(self.get_Item(i), that.get_Item(i))) return false;
    return true;
}

} // namespace Base
