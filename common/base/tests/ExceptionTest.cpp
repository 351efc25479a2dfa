/*
 * These tests check how exceptions are raised, stamped with a location and written to the log.
 * Exceptions travel as pointers: Throw raises one, the handler catches it as Exception* and
 * deletes it. Some tests go through Throw, while others call SetThrowLocation directly on a local
 * object to pin the exact text. The ThrowLine fixture opens the log for each test and compares its
 * last line with what was thrown.
 */
#include "LogFile.h"

#include "base/CLog.h"
#include "base/Exception.h"

#include <gtest/gtest.h>

#include <source_location>
#include <string>

using namespace Base;

namespace {

// Set by ThrowIO just before it throws, so a handler can build the expected text without a
// hard-coded line number.
std::source_location ThrowSite;

void ThrowIO() {
    // Passed to Throw explicitly, so the stamped line is that of this statement and not of the
    // throw below it.
    ThrowSite = std::source_location::current();
    Throw<IOException>(u"ReadPrimitive failed", ThrowSite);
}

struct Watched : IOException {
    explicit Watched(int& deaths) : IOException(u"watched"), deaths_(deaths) {}
    ~Watched() override { ++deaths_; }
    int& deaths_;
};

// An exception whose text comes from its own ToString, not from the field.
struct Renamed : Exception {
    Renamed() : Exception(u"field") {}
    String ToString() override { return u"virtual"; }
};

template <class E>
void ExpectCaughtAsBase(const char16_t* message) {
    try {
        // A null message selects the constructor without arguments, whose text must then be empty
        // but not null.
        if (message) Throw<E>(message);
        else Throw<E>();
    } catch (Exception* e) {
        EXPECT_NE(dynamic_cast<E*>(e), nullptr);
        EXPECT_TRUE(e->ToString() == (message ? message : u""));
        EXPECT_FALSE(e->ToString().IsNull());
        EXPECT_EQ(e->HResult, 0);
        delete e;
    }
}

} // namespace

TEST(Exception, ThrowStampsFunctionFileAndLine) {
    try {
        ThrowIO();
        FAIL() << "no exception";
    } catch (Exception* e) {
        std::string expected = std::string(ThrowSite.function_name()) + " (" + ThrowSite.file_name() + ":" +
                               std::to_string(ThrowSite.line()) + ")";
        EXPECT_EQ(e->Location.ToUtf8(), expected);
        // Ensures that the function name is really there, since the equality above would also hold
        // for two empty names.
        EXPECT_NE(expected.find("ThrowIO"), std::string::npos);
        delete e;
    }
}

TEST(Exception, FamilyIsCaughtThroughTheBaseAndDeletedWhole) {
    ExpectCaughtAsBase<SystemException>(u"s");
    ExpectCaughtAsBase<ArgumentException>(u"a");
    ExpectCaughtAsBase<ArgumentNullException>(u"Argument s is NULL");
    ExpectCaughtAsBase<ArgumentOutOfRangeException>(u"index is out of range");
    ExpectCaughtAsBase<InvalidArgumentException>(u"i");
    ExpectCaughtAsBase<InvalidOperationException>(u"enumerator is invalidated, MoveNext() failed");
    ExpectCaughtAsBase<IOException>(u"ReadPrimitive failed");
    ExpectCaughtAsBase<IndexOutOfRangeException>(u"index is out of range");
    ExpectCaughtAsBase<KeyNotFoundException>(nullptr);

    int deaths = 0;
    Exception* e = new Watched(deaths);
    // Deleting through the base pointer reaches ~Watched only while the base destructor is
    // virtual.
    delete e;
    EXPECT_EQ(deaths, 1);
}

TEST(Exception, SetThrowLocationWithNullTexts) {
    Exception e(u"m");
    EXPECT_EQ(SetThrowLocation(&e, nullptr, u"x.cpp", u"42", false), &e);
    // A missing function name prints as "null", but a missing file or line prints as nothing.
    EXPECT_EQ(e.Location.ToUtf8(), "null (x.cpp:42)");
    SetThrowLocation(&e, u"f", nullptr, nullptr, false);
    EXPECT_EQ(e.Location.ToUtf8(), "f (:)");
    // A null exception is handed back as it is, even when logging is asked for.
    EXPECT_EQ(SetThrowLocation(nullptr, u"f", u"x", u"1", true), nullptr);
}

class ThrowLine : public LogFile {
protected:
    void SetUp() override {
        LogFile::SetUp();
        ASSERT_TRUE(CLog::Instance().Open(Path16().c_str(), 0));
    }
    void TearDown() override {
        CLog::Instance().Close();
        LogFile::TearDown();
    }
    std::string LastMessage() {
        auto lines = Lines();
        std::string line = lines.empty() ? "" : lines.back();
        // Finds the second tab: in "a\tb\tmsg" the tabs are at 1 and 3, so the message starts at
        // 4. Without any tab, npos + 1 wraps to 0 and the outer search fails as well.
        std::size_t tab = line.find('\t', line.find('\t') + 1);
        return tab == std::string::npos ? "<no line>" : line.substr(tab + 1);
    }
};

TEST_F(ThrowLine, IsWrittenAtLevelFourWithLocationAndHResult) {
    Exception plain(u"m");
    SetThrowLocation(&plain, u"f", u"x", u"42", true);
    EXPECT_EQ(LastMessage(), "Throwing Exception (m) at (f (x:42)). ");

    // Only a nonzero HResult adds the hex suffix; the plain exception above ends after the full
    // stop and space.
    Exception failed(u"m");
    failed.HResult = static_cast<HRESULT>(0x80004005u);
    SetThrowLocation(&failed, u"f", u"x", u"42", true);
    EXPECT_EQ(LastMessage(), "Throwing Exception (m) at (f (x:42)). HResult: 0x80004005");

    Renamed renamed;
    SetThrowLocation(&renamed, u"g", u"y", u"7", true);
    EXPECT_EQ(LastMessage(), "Throwing Exception (virtual) at (g (y:7)). ");

    std::size_t before = Lines().size();
    Exception quiet(u"quiet");
    // The last argument controls the log line only; the location is stamped either way.
    SetThrowLocation(&quiet, u"h", u"z", u"1", false);
    EXPECT_EQ(Lines().size(), before);
    EXPECT_EQ(quiet.Location.ToUtf8(), "h (z:1)");
}

TEST_F(ThrowLine, ShowsTheLocationTheHandlerReads) {
    try {
        ThrowIO();
    } catch (Exception* e) {
        EXPECT_EQ(LastMessage(), "Throwing Exception (ReadPrimitive failed) at (" + e->Location.ToUtf8() + "). ");
        delete e;
    }
}
