/*
 * Checks how the client keeps its display state current, against a scripted peer. The helpers
 * build peer answers as raw bytes, with solid fill values that show which answer the pixels came
 * from. The Fixture tests call Update directly, one poll at a time, and look at its two flags, the
 * call counts and the pixels. The SimpleRemoteClient tests run the real polling thread, so they
 * wait for counters to move before they check anything.
 */
#include "client/SimpleRemoteClient.h"
#include "ExpectThrow.h"

#include "ScriptedChannel.h"
#include "base/Exception.h"
#include "base/Primitive.h"
#include "remotedisplay/BitmapRectChange.h"
#include "remotedisplay/CursorIdentifier.h"
#include "remotedisplay/MonitorStateChanges.h"
#include "remotedisplay/MouseInputEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace RemoteDisplay;
using namespace RemoteDisplayClientTest;

namespace {

// These must equal the names CWindowClient sends, as the script is looked up by name; a mismatch
// would look like a failed call.
constexpr const char16_t* kState = u"GetDisplayState";
constexpr const char16_t* kChanges = u"GetDisplayStateChanges";

Bytes ToBytes(Base::MemoryStream& s) {
    auto a = s.ToArray();
    return Bytes(a->get_Data(), a->get_Data() + a->get_Length());
}

// A 4 x 2 monitor at 16 bpp filled with one byte value.
Base::SmartPtr<CDisplayState> MakeState(unsigned char fill) {
    // 4 x 2 pixels of 2 bytes make 16 bytes, which is why the tests below compare with 16 equal
    // bytes.
    Base::SmartPtr<Base::ByteArray> pixels(new Base::ByteArray(4 * 2 * 2));
    std::fill(pixels->get_Data(), pixels->get_Data() + pixels->get_Length(), fill);
    Base::SmartPtr<MonitorStateList> monitors(new MonitorStateList());
    monitors->Add(Base::SmartPtr<CMonitorState>(
        new CMonitorState(1, MONITOR_ROTATION::Identity, RECT{0, 0, 4, 2}, new CBitmapImage(4, 2, 16, pixels))));
    return new CDisplayState(monitors, new CCursorState(0, 0, CCursorIdentifier::kArrow));
}

Bytes StateAnswer(unsigned char fill) {
    Base::MemoryStream s;
    // The has-value flag that CallGet reads before the record.
    Base::WritePrimitive<int>(&s, 1);
    MakeState(fill)->Serialize(&s);
    return ToBytes(s);
}

// A change set with one bitmap record of `width` x 1 pixels of `fill` at the origin.
Bytes ChangesAnswer(unsigned width, unsigned char fill) {
    Base::SmartPtr<CDisplayStateChanges> changes(new CDisplayStateChanges());
    // Width 0 leaves the set empty: a valid answer that reports no change.
    if (width) {
        Base::SmartPtr<Base::ByteArray> pixels(new Base::ByteArray(width * 2));
        std::fill(pixels->get_Data(), pixels->get_Data() + pixels->get_Length(), fill);
        Base::SmartPtr<MonitorStateChangeList> records(new MonitorStateChangeList());
        // The right and bottom edges are inclusive: width 2 gives the rectangle (0, 0, 1, 0), one
        // row of two pixels.
        records->Add(Base::SmartPtr<CMonitorStateChange>(new CBitmapRectChange(
            new CDisplayRect(0, 0, static_cast<LONG>(width) - 1, 0), new CBitmapImage(width, 1, 16, pixels))));
        changes->get_MonitorChanges()->Add(Base::SmartPtr<CMonitorStateChanges>(new CMonitorStateChanges(1, records)));
    }
    Base::MemoryStream s;
    Base::WritePrimitive<int>(&s, 1);
    changes->Serialize(&s);
    return ToBytes(s);
}

Bytes FirstPixels(const Base::SmartPtr<CDisplayState>& state) {
    // The whole image buffer comes back, the first row's bytes first.
    auto buffer = state->GetFirstMonitorImage()->get_Buffer();
    return Bytes(buffer->get_Data(), buffer->get_Data() + buffer->get_Length());
}

struct Fixture : ::testing::Test {
    Base::SmartPtr<ScriptedChannel> channel{new ScriptedChannel()};
    Base::SmartPtr<CWindowClient> client{new CWindowClient(channel, 16)};
    // Update writes only 0 or 1, so a -1 left here shows that it did not set the flag.
    int fullRefresh = -1, changed = -1;

    int Update() { return client->Update(&fullRefresh, &changed); }
};

// With no current state, the first Update skips the change call and fetches a full state. The
// second has one to patch, so the full call stays at a count of 1.
TEST_F(Fixture, FirstPollAsksForAFullStateThenForChanges) {
    channel->Script(kState, [](const Bytes& in) {
        EXPECT_EQ(Bytes({16, 0, 0, 0, 0, 0, 0, 0}), in); // depth 16, mask 0
        return StateAnswer(7);
    });
    channel->Script(kChanges, [](const Bytes&) { return ChangesAnswer(0, 0); });
    ASSERT_EQ(1, Update());
    EXPECT_EQ(1, fullRefresh);
    EXPECT_EQ(1, changed);
    ASSERT_EQ(1, Update());
    EXPECT_EQ(0, fullRefresh);
    EXPECT_EQ(0, changed); // an empty change set is no change
    EXPECT_EQ(1, channel->Calls(kState));
    EXPECT_EQ(1, channel->Calls(kChanges));

    channel->Script(kChanges, [](const Bytes&) { return ChangesAnswer(2, 9); });
    ASSERT_EQ(1, Update());
    EXPECT_EQ(1, changed);
    // Two changed pixels cover the first 4 bytes; the other 12 keep the 7 of the full state.
    EXPECT_EQ(Bytes({9, 9, 9, 9, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}), FirstPixels(client->GetCurrentDisplayState()));
}

// Whatever is wrong with the change answer, the same step fetches a full state.
TEST_F(Fixture, AChangeSetThatCannotBeHadOrAppliedIsFollowedByAFullState) {
    // The cases fail at successive stages. The null function fails the call itself, a flag of 0
    // means no value, and two bytes are too short for the four-byte flag. The garbage and
    // truncated records fail in Deserialize. The last one reads well, but its 6 pixels do not fit
    // an image 4 wide, so Apply refuses it.
    const std::vector<std::pair<const char*, ScriptedChannel::Answer>> cases = {
        {"failed call", nullptr},
        {"empty answer", [](const Bytes&) { return Bytes{}; }},
        {"no value", [](const Bytes&) { return Bytes{0, 0, 0, 0}; }},
        {"short flag", [](const Bytes&) { return Bytes{1, 0}; }},
        {"garbage record", [](const Bytes&) { return Bytes{1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0x42}; }},
        {"truncated record", [](const Bytes&) { auto b = ChangesAnswer(2, 9); b.resize(b.size() - 3); return b; }},
        {"record outside the image", [](const Bytes&) { return ChangesAnswer(6, 9); }},
    };
    for (const auto& [name, answer] : cases) {
        SCOPED_TRACE(name);
        // A new channel starts its counts at 0, and a client keeps its channel for life, so both
        // are replaced for each case.
        channel = new ScriptedChannel();
        client = new CWindowClient(channel, 16);
        channel->Script(kState, [](const Bytes&) { return StateAnswer(1); });
        ASSERT_EQ(1, Update());
        // The fill changes from 1 to 5, so the pixels prove that the second full state replaced
        // the first.
        channel->Script(kState, [](const Bytes&) { return StateAnswer(5); });
        channel->Script(kChanges, answer);
        ASSERT_EQ(1, Update());
        EXPECT_EQ(1, fullRefresh);
        EXPECT_EQ(1, changed);
        EXPECT_EQ(Bytes(16, 5), FirstPixels(client->GetCurrentDisplayState()));
        // One call from the first poll and one from the fallback.
        EXPECT_EQ(2, channel->Calls(kState));
    }
}

TEST_F(Fixture, AnUnreadableFullStateLeavesNoState) {
    // In turn: no flag, a flag without a record, a record cut short, and a flag that says there is
    // no state. Each failure leaves current_ null, so the next round asks for a full state again.
    for (const Bytes& answer : {Bytes{}, Bytes{1, 0, 0, 0}, Bytes{1, 0, 0, 0, 9, 9}, Bytes{0, 0, 0, 0}}) {
        channel->Script(kState, [answer](const Bytes&) { return answer; });
        EXPECT_EQ(0, Update());
        EXPECT_EQ(1, fullRefresh);
        EXPECT_FALSE(client->GetCurrentDisplayState());
    }
}

TEST_F(Fixture, CopiesForReadersAreTheirOwn) {
    channel->Script(kState, [](const Bytes&) { return StateAnswer(3); });
    channel->Script(kChanges, [](const Bytes&) { return ChangesAnswer(4, 8); });
    ASSERT_EQ(1, Update());
    // Taken before the second poll, which writes 8 over the first row of the client's own state. A
    // shared object would show those bytes in the copy.
    auto copy = client->GetCurrentDisplayState();
    ASSERT_EQ(1, Update());
    EXPECT_EQ(Bytes(16, 3), FirstPixels(copy));
}

struct CountingCallback : CDisplayUpdateCallback {
    void OnDisplayUpdate() override { ++updates; }
    // Raised on the polling thread and read by the test's thread.
    std::atomic<int> updates{0};
};

template <class Pred>
bool Eventually(Pred pred) {
    // Gives up after 500 waits of 10 ms, about 5 seconds, so a broken client fails the test
    // instead of hanging it.
    for (int i = 0; i < 500; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(SimpleRemoteClient, PollsOnItsThreadAndStops) {
    Base::SmartPtr<ScriptedChannel> channel(new ScriptedChannel());
    channel->Script(kState, [](const Bytes&) { return StateAnswer(2); });
    channel->Script(kChanges, [](const Bytes&) { return ChangesAnswer(0, 0); });
    Base::SmartPtr<CSimpleRemoteClient> client(new CSimpleRemoteClient());
    ASSERT_EQ(1, client->Initialize(channel));
    Base::SmartPtr<CountingCallback> callback(new CountingCallback());
    ASSERT_EQ(1, client->StartPollingForChanges(callback));
    // A second start is refused with 0 while polling runs.
    EXPECT_EQ(0, client->StartPollingForChanges(new CountingCallback()));
    // Waiting for more than ten change calls gives empty sets many chances to cause a wrong update
    // before the count is checked.
    ASSERT_TRUE(Eventually([&] { return channel->Calls(kChanges) > 10; }));
    EXPECT_EQ(1, callback->updates.load()); // the first state only; empty sets stay silent
    EXPECT_EQ(1, client->Close());
    EXPECT_FALSE(client->IsPolling());
    ASSERT_EQ(1, client->StartPollingForChanges(callback)); // again after a stop
    EXPECT_EQ(1, client->StopPollingForChanges());
}

// A peer that never answers usefully: the view is told of each failure, and a stop
// ends the retry pause at once.
TEST(SimpleRemoteClient, FailedPollsAreReportedAndRetried) {
    // Nothing is scripted, so SendRPC returns 0 for each call and Update never gets a state.
    Base::SmartPtr<ScriptedChannel> channel(new ScriptedChannel());
    Base::SmartPtr<CSimpleRemoteClient> client(new CSimpleRemoteClient());
    ASSERT_EQ(1, client->Initialize(channel));
    Base::SmartPtr<CountingCallback> callback(new CountingCallback());
    ASSERT_EQ(1, client->StartPollingForChanges(callback));
    // Two updates show both that a failure is reported and that polling goes on after it.
    ASSERT_TRUE(Eventually([&] { return callback->updates.load() >= 2; }));
    EXPECT_EQ(1, client->StopPollingForChanges());
    EXPECT_EQ(0, channel->Calls(kChanges)); // no state yet: only full requests
}

TEST(SimpleRemoteClient, ChannelStatesAndArguments) {
    Base::SmartPtr<CSimpleRemoteClient> client(new CSimpleRemoteClient());
    EXPECT_TRUE(client->GetChannelName() == u"Unknown Channel");
    EXPECT_EQ(0u, client->GetChannelStatistics().BytesSent);
    // The null check comes before anything is stored, so the same client can still be initialized
    // below.
    EXPECT_TRUE(ThrowsA<Base::ArgumentNullException>([&] { client->Initialize(nullptr); }));
    EXPECT_TRUE(ThrowsA<Base::ArgumentNullException>([&] { client->StartPollingForChanges(nullptr); }));

    Base::SmartPtr<ScriptedChannel> channel(new ScriptedChannel());
    channel->Script(kState, [](const Bytes&) { return StateAnswer(2); });
    ASSERT_EQ(1, client->Initialize(channel));
    ASSERT_TRUE(client->RefreshDisplayState());
    // From here on calls fail, though the channel still records them.
    channel->connected = 0;
    EXPECT_FALSE(client->GetDisplayState());
    // The sends still return 1, because that tells only that the record was written, not that it
    // arrived.
    EXPECT_EQ(1, client->SendInputEvent(new CMouseInputEvent(MouseEventType::Move, 1, 2, 0)));
    EXPECT_EQ(1, client->SendClipboardState(new CClipboardState(u"x")));
    EXPECT_EQ(1, channel->Calls(u"SendInputEvent"));
    EXPECT_TRUE(ThrowsA<Base::ArgumentNullException>([&] { client->GetWindowClient()->SendInputEvent(nullptr); }));
}

} // namespace
