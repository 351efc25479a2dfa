#pragma once
#include <atomic>
#include <cstdint>

namespace Base {

class String;
template <class T> class SmartPtr;

// Root of every reference-counted class. Classes derive from it virtually, so an
// object with several interface bases still has one count. The count starts at 0;
// only SmartPtr changes it, and the release that brings it to 0 deletes the object.
class Object {
public:
    Object() = default;
    Object(const Object&) : refCount_(0) {}
    Object& operator=(const Object&) { return *this; }
    virtual ~Object() = default;

    // Identity unless a value class overrides it.
    virtual bool Equals(Object* other);
    // Everything sorts after null; all non-null objects are equal by default.
    virtual int CompareTo(Object* other);
    // The address a of this Object part as 32 bits, a ^ (a >> 16).
    virtual std::uint32_t GetHashCode();
    // Empty (not null) by default.
    virtual String ToString();

    // For tests and diagnostics only.
    std::int32_t RefCountForDiagnostics() const { return refCount_.load(std::memory_order_relaxed); }

private:
    template <class T> friend class SmartPtr;
    void AddRef() { refCount_.fetch_add(1, std::memory_order_relaxed); }
    void Release() {
        if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    std::atomic<std::int32_t> refCount_{0};
};

} // namespace Base
