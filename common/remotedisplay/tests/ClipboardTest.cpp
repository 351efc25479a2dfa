#include "remotedisplay/ClipboardChange.h"
#include "remotedisplay/ClipboardState.h"
#include "remotedisplay/DisplayStateChanges.h"

#include "ExpectThrow.h"
#include "FakeClipboard.h"
#include "TestSupport.h"

#include "base/Primitive.h"

#include <gtest/gtest.h>

#include <string>

using namespace RemoteDisplay;
using namespace RemoteDisplayTest;
using Base::SmartPtr;

namespace {

Base::String Text(std::size_t units) { return Base::String::FromUtf16(std::u16string(units, u'x')); }

} // namespace

TEST(Clipboard, StateGoesToAndComesFromTheClipboard) {
    SmartPtr<FakeClipboard> clipboard = new FakeClipboard();
    EXPECT_FALSE(CClipboardState::GetFromClipboard(clipboard));

    SmartPtr<CClipboardState> state = new CClipboardState(u"Grüße");
    EXPECT_EQ(state->SetToClipboard(clipboard), 1);
    EXPECT_EQ(clipboard->text, Base::String(u"Grüße"));
    SmartPtr<CClipboardState> read = CClipboardState::GetFromClipboard(clipboard);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->get_Text(), Base::String(u"Grüße"));
    EXPECT_EQ(read->get_DataType(), ClipboardDataType::UnicodeText);

    // A null text puts an empty text on the clipboard.
    EXPECT_EQ(SmartPtr<CClipboardState>(new CClipboardState(Base::String::Null()))->SetToClipboard(clipboard), 1);
    EXPECT_EQ(clipboard->text, Base::String(u""));

    clipboard->refuse = true;
    EXPECT_EQ(state->SetToClipboard(clipboard), 0);
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([&] { state->SetToClipboard(nullptr); },
                                                    u"Argument clipboard is NULL"));
}

TEST(Clipboard, SizeAndLimit) {
    EXPECT_EQ(SmartPtr<CClipboardState>(new CClipboardState(Base::String::Null()))->GetSize(), 4u);
    EXPECT_EQ(SmartPtr<CClipboardState>(new CClipboardState(u""))->GetSize(), 4u);
    EXPECT_EQ(SmartPtr<CClipboardState>(new CClipboardState(u"ab"))->GetSize(), 10u);
    // 2,621,437 units make exactly 0x500000 bytes; one more is over the limit.
    EXPECT_TRUE(SmartPtr<CClipboardState>(new CClipboardState(Text(2621437)))->IsWithinLimit());
    EXPECT_FALSE(SmartPtr<CClipboardState>(new CClipboardState(Text(2621438)))->IsWithinLimit());
}

// The receiver takes no more text than a sender offers, and no count larger than the
// bytes that arrived.
TEST(Clipboard, ReceiverChecksCountsAndCapsText) {
    for (std::size_t units : {std::size_t(2621437), std::size_t(2621438)}) {
        SmartPtr<CClipboardState> big = new CClipboardState(Text(units));
        Bytes bytes = Written([&](Base::Stream* s) { big->Serialize(s); });
        SmartPtr<CClipboardState> read = CClipboardState::Deserialize(Reader(bytes).get());
        EXPECT_EQ(read.IsNull(), units > 2621437) << units;
    }

    Bytes claimsMore = Written([](Base::Stream* s) {
        Base::WritePrimitive<DWORD>(s, 1);
        Base::WritePrimitive<DWORD>(s, 1000);
        Base::WritePrimitive<DWORD>(s, 0x00620061);
    });
    EXPECT_TRUE(Throws<Base::IOException>([&] { CClipboardState::Deserialize(Reader(claimsMore).get()); },
                                          u"ReadPrimitive failed"));

    // Another data type makes the record, and so the whole change set, unreadable.
    Bytes otherType = Written([](Base::Stream* s) {
        Base::WritePrimitive<DWORD>(s, 1);
        Base::WritePrimitive<DWORD>(s, 2);
        Base::WritePrimitive<DWORD>(s, 2);
        Base::WritePrimitive<DWORD>(s, 0);
    });
    EXPECT_FALSE(CDisplayStateChanges::Deserialize(Reader(otherType).get()));
}

// Text whose bytes end without a NUL keeps all its units and is written back with one;
// text with an inner NUL ends there. Either way it reads back to itself afterwards.
TEST(Clipboard, TextWithoutItsNul) {
    struct Case {
        std::u16string units;
        const char16_t* expected;
    } cases[] = {{u"ab", u"ab"}, {std::u16string(u"a\0b", 3), u"a"}};
    for (const Case& c : cases) {
        Bytes bytes = Written([&](Base::Stream* s) {
            Base::WritePrimitive<DWORD>(s, 1);
            Base::WritePrimitive<DWORD>(s, static_cast<DWORD>(2 * c.units.size()));
            s->Write(reinterpret_cast<const unsigned char*>(c.units.data()), static_cast<unsigned>(2 * c.units.size()));
        });
        SmartPtr<CClipboardState> state = CClipboardState::Deserialize(Reader(bytes).get());
        ASSERT_TRUE(state);
        EXPECT_EQ(state->get_Text(), Base::String(c.expected));
        Bytes again = Written([&](Base::Stream* s) { state->Serialize(s); });
        SmartPtr<CClipboardState> back = CClipboardState::Deserialize(Reader(again).get());
        EXPECT_EQ(Written([&](Base::Stream* s) { back->Serialize(s); }), again);
    }
}
