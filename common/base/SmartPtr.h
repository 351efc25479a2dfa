#pragma once
#include "base/Object.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace Base {

// Intrusive pointer to an Object-derived T. Copies add a reference with one atomic
// increment; the last release deletes through the virtual destructor. Null is a
// normal value. One variable is not itself thread-safe; copies on several threads are.
template <class T>
class SmartPtr {
public:
    SmartPtr() noexcept = default;
    SmartPtr(std::nullptr_t) noexcept {}
    SmartPtr(T* p) noexcept : p_(p) { Acquire(p_); }
    SmartPtr(const SmartPtr& other) noexcept : p_(other.p_) { Acquire(p_); }
    SmartPtr(SmartPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SmartPtr(const SmartPtr<U>& other) noexcept : p_(other.get()) { Acquire(p_); }
    virtual ~SmartPtr() { Drop(std::exchange(p_, nullptr)); }

    // The new object is acquired before the old one is released, so self-assignment is safe.
    SmartPtr& operator=(T* p) noexcept {
        Acquire(p);
        Drop(std::exchange(p_, p));
        return *this;
    }
    SmartPtr& operator=(const SmartPtr& other) noexcept { return *this = other.p_; }
    SmartPtr& operator=(SmartPtr&& other) noexcept {
        if (this != &other)
            Drop(std::exchange(p_, std::exchange(other.p_, nullptr)));
        return *this;
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SmartPtr& operator=(const SmartPtr<U>& other) noexcept { return *this = static_cast<T*>(other.get()); }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    operator T*() const noexcept { return p_; }
    bool IsNull() const noexcept { return p_ == nullptr; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    static void Acquire(T* p) noexcept {
        if (p) static_cast<Object*>(p)->AddRef();
    }
    static void Drop(T* p) noexcept {
        if (p) static_cast<Object*>(p)->Release();
    }

    T* p_ = nullptr;
};

// Shorthand for `SmartPtr<T>(new T(args...))`.
template <class T, class... Args>
SmartPtr<T> MakeSmart(Args&&... args) {
    return SmartPtr<T>(new T(std::forward<Args>(args)...));
}

} // namespace Base
