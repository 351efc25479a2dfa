/*
 * Shows in one short run that a string can be built and that a thrown exception arrives as a
 * pointer for the catcher to delete.
 */
#include "base/Exception.h"
#include "base/ScopeLock.h"
#include "base/SmartPtr.h"
#include "base/String.h"

#include <gtest/gtest.h>

TEST(Smoke, StringAndThrow) {
    Base::String s(u"abc");
    EXPECT_EQ(s.get_Length(), 3);
    try {
        Base::ScopeLock lock(nullptr);
        FAIL();
    } catch (Base::Exception* e) {
        EXPECT_TRUE(e->ToString() == u"Argument lock is NULL");
        delete e;
    }
}
