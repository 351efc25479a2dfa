#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"

#include <cstdint>

// Elements for container tests. Plain keeps Object's defaults (identity, all equal in
// order); Valued compares by its value; Ordered sorts by its key; Hashed is equal by
// value but hashes as told.
struct Plain : Base::Object {
    explicit Plain(int id = 0) : id(id) {}
    int id;
};

struct Valued : Base::Object {
    explicit Valued(int value) : value(value) {}
    bool Equals(Base::Object* other) override {
        auto* v = dynamic_cast<Valued*>(other);
        return v != nullptr && v->value == value;
    }
    int value;
};

struct Ordered : Base::Object {
    Ordered(int key, int id) : key(key), id(id) {}
    int CompareTo(Base::Object* other) override {
        auto* o = dynamic_cast<Ordered*>(other);
        if (o == nullptr) return 1;
        return key < o->key ? -1 : (key > o->key ? 1 : 0);
    }
    int key;
    int id;
};

struct Hashed : Base::Object {
    Hashed(int value, std::uint32_t hash) : value(value), hash(hash) {}
    bool Equals(Base::Object* other) override {
        auto* h = dynamic_cast<Hashed*>(other);
        return h != nullptr && h->value == value;
    }
    std::uint32_t GetHashCode() override { return hash; }
    int value;
    std::uint32_t hash;
};
