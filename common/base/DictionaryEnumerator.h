#pragma once
#include "base/Exception.h"
#include "base/IEnumerator.h"
#include "base/KeyValuePair.h"
#include "base/SmartPtr.h"

namespace Base {

template <class K, class V> class Dictionary;

// Walks a Dictionary in its enumeration order. It holds a reference to the dictionary,
// so enumerating one that nobody else holds is safe. The pair it hands out is one
// object refilled by every MoveNext: a caller that keeps it past the next MoveNext
// sees the next entry in it. Any change of the dictionary invalidates the enumerator:
// MoveNext and Reset then throw InvalidOperationException for good.
template <class K, class V>
class DictionaryEnumerator : public virtual IEnumerator<SmartPtr<KeyValuePair<K, V>>>, public virtual Object {
public:
    using Pair = KeyValuePair<K, V>;

    // A null dictionary throws ArgumentNullException "dict is NULL".
    explicit DictionaryEnumerator(const Dictionary<K, V>* dict);

    // Invalidated: InvalidOperationException "enumerator is invalidated, Reset() failed".
    void Reset() override;
    // Invalidated: InvalidOperationException "enumerator is invalidated, MoveNext() failed".
    int MoveNext() override;
    // Null before the first successful MoveNext and after Reset.
    SmartPtr<Pair> get_Current() override { return current_; }

private:
    using Node = typename Dictionary<K, V>::Node;
    static Dictionary<K, V>* Checked(const Dictionary<K, V>* dict);

    SmartPtr<Dictionary<K, V>> dict_;
    bool beforeStart_ = true;
    const Node* position_ = nullptr;
    SmartPtr<Pair> current_;
    std::int32_t version_;
};

template <class K, class V>
Dictionary<K, V>* DictionaryEnumerator<K, V>::Checked(const Dictionary<K, V>* dict) {
    if (dict == nullptr)
        Throw<ArgumentNullException>(u"dict is NULL");
    // The enumerator only reads; the reference is what needs a non-const pointer.
    return const_cast<Dictionary<K, V>*>(dict);
}

template <class K, class V>
DictionaryEnumerator<K, V>::DictionaryEnumerator(const Dictionary<K, V>* dict)
    : dict_(Checked(dict)), version_(dict->version_.get()) {}

template <class K, class V>
void DictionaryEnumerator<K, V>::Reset() {
    if (version_ != dict_->version_.get())
        Throw<InvalidOperationException>(u"enumerator is invalidated, Reset() failed");
    current_ = nullptr;
    beforeStart_ = true;
    position_ = nullptr;
}

template <class K, class V>
int DictionaryEnumerator<K, V>::MoveNext() {
    if (version_ != dict_->version_.get())
        Throw<InvalidOperationException>(u"enumerator is invalidated, MoveNext() failed");
    if (beforeStart_) {
        position_ = dict_->First();
        beforeStart_ = false;
    } else if (position_ != nullptr) {
        position_ = dict_->Next(position_);
    }
    if (position_ == nullptr) return 0;
    if (current_) {
        current_->Key = position_->key;
        current_->Value = position_->value;
    } else {
        current_ = new Pair(position_->key, position_->value);
    }
    return 1;
}

} // namespace Base
