/*
 * Checks how CEnvironment stores variables and expands %NAME% references. Most tests fill an
 * object of their own through SetVariable; the last one loads the real process environment
 * instead. Together they fix when expansion happens: when a value is set and when Expand is
 * called, but not on loading or on reading a value back.
 */
#include "base/Exception.h"
#include "platform/Environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using Platform::CEnvironment;

namespace {

// Shows a null String as "<null>", so that a missing variable and an empty one compare as
// different.
std::string U8(const Base::String& text) {
    return text.IsNull() ? std::string("<null>") : text.ToUtf8();
}

// The exception is caught as a pointer, so its message is copied before the object is deleted.
// Exceptions of another type pass through and fail the test.
template <class F>
std::string ThrownMessage(F&& call) {
    try {
        call();
    } catch (Base::ArgumentNullException* e) {
        std::string message = e->Message.ToUtf8();
        delete e;
        return message;
    }
    return "<nothing thrown>";
}

} // namespace

TEST(Environment, ExpandsReferencesByTheRules) {
    // The variables are set in one spelling and referenced in others, since names match whatever
    // their case.
    Base::SmartPtr<CEnvironment> environment(new CEnvironment());
    environment->SetVariable(u"WinDir", u"/usr");
    environment->SetVariable(u"BAR", u"bar");
    environment->SetVariable(u"EMPTY", u"");

    // Unknown or unclosed references come out as written, so "%bar" stays although BAR is set. A
    // variable that is set but empty does count as known: "%EMPTY%x" gives "x".
    const struct {
        const char16_t* source;
        const char* expected;
    } cases[] = {
        {u"%windir%/Fonts", "/usr/Fonts"},
        {u"%WINDIR%/Fonts", "/usr/Fonts"},
        {u"%WinDir%/Fonts", "/usr/Fonts"},
        {u"no references", "no references"},
        {u"100%", "100%"},
        {u"%%", "%%"},
        {u"%%BAR%", "%bar"},             // the second '%' opens the reference
        {u"%FOO%", "%FOO%"},
        {u"%FOO% and more", "%FOO% and more"},
        {u"%FOO%BAR%", "%FOObar"},       // the closing '%' of an unknown name opens the next
        {u"a%BAR%b%BAR%c", "abarbbarc"},
        {u"%EMPTY%x", "x"},
        {u"%bar", "%bar"},
        {u"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(U8(environment->Expand(c.source)), c.expected) << U8(Base::String(c.source));
}

TEST(Environment, StoredValuesAreNotExpandedAgain) {
    Base::SmartPtr<CEnvironment> environment(new CEnvironment());
    // Set before its reference exists, so it is stored with the reference in it.
    environment->SetVariable(u"OUTER", u"[%INNER%]");
    // Setting INNER now does not reach back into the text already stored for OUTER.
    environment->SetVariable(u"INNER", u"inner");
    EXPECT_EQ(U8(environment->GetVariable(u"outer")), "[%INNER%]");
    // Expand makes one pass: the "%INNER%" that comes in with OUTER's value is not looked up in
    // turn.
    EXPECT_EQ(U8(environment->Expand(u"%OUTER%")), "[%INNER%]");

    // Set after: expanded when stored.
    environment->SetVariable(u"LATER", u"<%INNER%>");
    EXPECT_EQ(U8(environment->GetVariable(u"LATER")), "<inner>");
}

TEST(Environment, SetGetAndRemove) {
    Base::SmartPtr<CEnvironment> environment(new CEnvironment());
    EXPECT_TRUE(environment->GetVariable(u"missing").IsNull());
    environment->SetVariable(u"Name", u"one");
    // Differs from the first name only in case, so it replaces the value and the count stays at 1.
    environment->SetVariable(u"NAME", u"two");
    EXPECT_EQ(environment->get_Count(), 1);
    EXPECT_EQ(U8(environment->GetVariable(u"name")), "two");
    // A null value removes the variable, again under any spelling of its name.
    environment->SetVariable(u"nAmE", nullptr);
    EXPECT_TRUE(environment->GetVariable(u"name").IsNull());
    // Removing a name that was never set is allowed and leaves the count alone.
    environment->SetVariable(u"absent", nullptr);
    EXPECT_EQ(environment->get_Count(), 0);
}

// Only a null name or source throws; a null value is a valid argument to SetVariable and means
// removal.
TEST(Environment, NullArgumentsThrow) {
    Base::SmartPtr<CEnvironment> environment(new CEnvironment());
    EXPECT_EQ(ThrownMessage([&] { environment->GetVariable(nullptr); }), "Name is NULL");
    EXPECT_EQ(ThrownMessage([&] { environment->SetVariable(nullptr, u"x"); }), "Name is NULL");
    EXPECT_EQ(ThrownMessage([&] { environment->Expand(nullptr); }), "SourceStr is NULL");
}

TEST(Environment, LoadsTheProcessEnvironmentUnexpanded) {
    ::setenv("QUOLVEX_ENV_TEST", "raw %HOME% value=with=equals", 1);
    // Made and loaded after setenv, so the load finds the test variable in the process
    // environment.
    Base::SmartPtr<CEnvironment> environment(new CEnvironment());
    EXPECT_EQ(environment->LoadProcessEnvironment(), 1);
    // The name ends at the first '=', so the later ones stay in the value, and "%HOME%" is kept as
    // text where SetVariable would have looked it up.
    EXPECT_EQ(U8(environment->GetVariable(u"quolvex_env_test")), "raw %HOME% value=with=equals");
    EXPECT_EQ(U8(environment->GetVariable(u"PATH")), std::getenv("PATH"));
    ::unsetenv("QUOLVEX_ENV_TEST");
}
