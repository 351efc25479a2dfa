#pragma once
#include "base/ChangeCounter.h"
#include "base/Exception.h"
#include "base/IEnumerator.h"
#include "base/SmartPtr.h"

namespace Base {

template <class T> class List;

// Walks a List from index 0 to the Count it had when the enumerator was made. It holds
// a reference to the list, so enumerating a list that nobody else holds is safe. Any
// change of the list invalidates it: MoveNext and Reset then throw
// InvalidOperationException for good.
template <class T>
class ListEnumerator : public virtual IEnumerator<T>, public virtual Object {
public:
    // A null list throws ArgumentNullException "list is NULL".
    explicit ListEnumerator(const List<T>* list);

    // Invalidated: InvalidOperationException "enumerator is invalidated, Reset() failed".
    void Reset() override;
    // Invalidated: InvalidOperationException "enumerator is invalidated, MoveNext() failed".
    int MoveNext() override;
    // The element of the last successful MoveNext (kept after the end); before the
    // first one, a default element (null pointer, empty string, 0).
    T get_Current() override { return current_; }

private:
    static List<T>* Checked(const List<T>* list);

    SmartPtr<List<T>> list_;
    int index_ = -1;
    int lastIndex_;
    T current_{};
    std::int32_t version_;
};

template <class T>
List<T>* ListEnumerator<T>::Checked(const List<T>* list) {
    if (list == nullptr)
        Throw<ArgumentNullException>(u"list is NULL");
    // The enumerator only reads; the reference is what needs a non-const pointer.
    return const_cast<List<T>*>(list);
}

template <class T>
ListEnumerator<T>::ListEnumerator(const List<T>* list)
    : list_(Checked(list)), lastIndex_(list->get_Count() - 1), version_(list->version_.get()) {}

template <class T>
void ListEnumerator<T>::Reset() {
    if (version_ != list_->version_.get())
        Throw<InvalidOperationException>(u"enumerator is invalidated, Reset() failed");
    index_ = -1;
}

template <class T>
int ListEnumerator<T>::MoveNext() {
    if (version_ != list_->version_.get())
        Throw<InvalidOperationException>(u"enumerator is invalidated, MoveNext() failed");
    if (index_ >= lastIndex_) return 0;
    ++index_;
    const List<T>& list = *list_;
    current_ = list.get_Item(index_);
    return 1;
}

} // namespace Base
