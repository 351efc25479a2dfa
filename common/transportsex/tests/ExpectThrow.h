#pragma once
#include "base/Exception.h"
#include "base/String.h"

#include <gtest/gtest.h>

namespace TransportsTest {

// The message of the Base::Exception that f throws, or a null string when it throws none.
template <class F>
Base::String ThrownMessage(F f) {
    try {
        f();
    } catch (Base::Exception* e) {
        Base::String message = e->Message;
        delete e;
        return message;
    }
    return Base::String::Null();
}

} // namespace TransportsTest

#define EXPECT_THROWS_MESSAGE(statement, text) \
    EXPECT_TRUE(TransportsTest::ThrownMessage([&] { statement; }) == text) << #statement
