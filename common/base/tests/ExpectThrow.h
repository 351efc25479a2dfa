#pragma once
#include "base/Exception.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

// Runs f and checks that it throws exactly an E* (not a subclass) with the message;
// the exception is deleted.
template <class E, class F>
::testing::AssertionResult Throws(F&& f, const char16_t* message) {
    try {
        f();
    } catch (Base::Exception* e) {
        bool typeOk = typeid(*e) == typeid(E);
        bool messageOk = e->Message == message;
        std::string got = e->Message.ToUtf8();
        std::string type = typeid(*e).name();
        delete e;
        if (typeOk && messageOk) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "threw " << type << " \"" << got << "\"";
    }
    return ::testing::AssertionFailure() << "nothing thrown";
}

// Runs f and checks that it throws an E* (or a subclass); the exception is deleted, so
// that a test of an argument check leaks nothing.
template <class E, class F>
::testing::AssertionResult ThrowsA(F&& f) {
    try {
        f();
    } catch (Base::Exception* e) {
        const bool typeOk = dynamic_cast<E*>(e) != nullptr;
        const std::string type = typeid(*e).name();
        delete e;
        if (typeOk) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "threw " << type;
    }
    return ::testing::AssertionFailure() << "nothing thrown";
}
