/*
 * Checks how CCallTracker pairs answers with waiting callers by a 16-bit call id. A call is
 * registered with TrackRequest, then answered through CompleteRequest or dropped through
 * ReleaseAll, and WaitForCallToFinish reports the outcome. With a nonzero timeout, these tests
 * expect 1 for an answered call and 0 for one that timed out or was released. The output buffer
 * tells the two zero cases apart: a timeout leaves the caller's own three-byte array in place, a
 * release leaves an empty one. Later tests follow the event behind each call, which passes from a
 * finished call to the next one.
 */
#include "transportsex/CallTracker.h"

#include "ExpectThrow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using namespace Transports;

namespace {

constexpr DWORD kLongWait = 30000;  // never reached in a passing test

Base::SmartPtr<Base::ByteArray> Bytes(std::initializer_list<unsigned char> bytes) {
    return new Base::ByteArray(bytes.begin(), static_cast<unsigned>(bytes.size()));
}

// One caller: its params, its tracked call, and what its wait returned.
struct Caller {
    // Tracking starts here, before any wait, so an answer or release that comes before the waiting
    // thread runs still finds the call. The second reference to the output array is taken first,
    // because the tracker may replace the one in params.
    explicit Caller(CCallTracker& tracker, unsigned short id)
        : params(Bytes({1}), Bytes({0xA, 0xB, 0xC})), original(params.outputBuffer) {
        call = tracker.TrackRequest(id, u"Proc", params);
    }
    // The thread keeps this object's address and a reference to the tracker, so neither may move
    // or die before Join. Destroying a Caller whose thread is still joinable would terminate the
    // process.
    void WaitOn(CCallTracker& tracker, DWORD timeout) {
        thread = std::thread([this, &tracker, timeout] { result = tracker.WaitForCallToFinish(call, params, timeout); });
    }
    void Join() { thread.join(); }

    // Must stay declared before original, whose initializer reads params.outputBuffer.
    CCallbackParams params;
    Base::SmartPtr<Base::ByteArray> original;
    Base::SmartPtr<CTrackedRpcRequest> call;
    std::thread thread;
    // Starts at -1, which no test expects from a wait, so a result that was never stored fails the
    // check.
    std::atomic<int> result{-1};
};

} // namespace

TEST(CallTracker, AnswersInReverseOrderReachTheirOwnCallers) {
    CCallTracker tracker;
    // Held by pointer because the waiting threads use each Caller's address, which must survive
    // the vector growing.
    std::vector<std::unique_ptr<Caller>> callers;
    for (unsigned short id = 100; id < 106; ++id) {
        callers.push_back(std::make_unique<Caller>(tracker, id));
        callers.back()->WaitOn(tracker, kLongWait);
    }
    // Id 105 is answered first with byte 5 and id 100 last with byte 0, so caller i must end up
    // with byte i whatever the order.
    for (int i = 5; i >= 0; --i)
        EXPECT_EQ(tracker.CompleteRequest(static_cast<unsigned short>(100 + i), Bytes({static_cast<unsigned char>(i)})), 1);
    for (int i = 0; i < 6; ++i) {
        Caller& c = *callers[static_cast<std::size_t>(i)];
        c.Join();
        EXPECT_EQ(c.result.load(), 1);
        ASSERT_EQ(c.params.outputBuffer->get_Length(), 1u);
        EXPECT_EQ(c.params.outputBuffer->get_Bytes(0), i);
        EXPECT_EQ(c.original->get_Length(), 3u) << "the caller's own array is replaced, not filled";
    }
    EXPECT_EQ(tracker.CompleteRequest(100, Bytes({9})), 0) << "a duplicate answer finds nobody";
}

// A caller that gave up must own its output again: neither a late answer nor a
// release may write into it.
TEST(CallTracker, TimedOutCallIsForgotten) {
    CCallTracker tracker;
    Caller late(tracker, 7);
    Caller waiting(tracker, 8);
    EXPECT_EQ(tracker.WaitForCallToFinish(late.call, late.params, 20), 0);
    // Compares pointers, not contents: the very same array must be back in params.
    EXPECT_EQ(late.params.outputBuffer.get(), late.original.get());

    EXPECT_EQ(tracker.CompleteRequest(7, Bytes({5})), 0);
    tracker.ReleaseAll();
    EXPECT_EQ(late.original->get_Length(), 3u);
    EXPECT_EQ(late.params.outputBuffer->get_Length(), 3u);

    // Only the timed-out call went; the other was still tracked and is released.
    EXPECT_EQ(tracker.WaitForCallToFinish(waiting.call, waiting.params, kLongWait), 0);
    // Length 0 shows that the release ended this wait; a timeout would have left three bytes.
    EXPECT_EQ(waiting.params.outputBuffer->get_Length(), 0u);
}

TEST(CallTracker, AnswerThatArrivedBeforeTheWaitCounts) {
    CCallTracker tracker;
    Caller c(tracker, 11);
    ASSERT_EQ(tracker.CompleteRequest(11, Bytes({4, 2})), 1);
    EXPECT_EQ(tracker.WaitForCallToFinish(c.call, c.params, 1), 1);
    EXPECT_EQ(c.params.outputBuffer->get_Length(), 2u);
}

TEST(CallTracker, ReleaseAllWakesEveryWaiterWithAnEmptyOutput) {
    CCallTracker tracker;
    std::vector<std::unique_ptr<Caller>> callers;
    for (unsigned short id = 1; id <= 4; ++id) {
        callers.push_back(std::make_unique<Caller>(tracker, id));
        callers.back()->WaitOn(tracker, kLongWait);
    }
    // Some threads may not have begun waiting yet; a release before the wait must give the same
    // result as one during it.
    tracker.ReleaseAll();
    for (auto& c : callers) {
        c->Join();
        EXPECT_EQ(c->result.load(), 0);
        EXPECT_EQ(c->params.outputBuffer->get_Length(), 0u);
    }
    EXPECT_EQ(tracker.CompleteRequest(1, Bytes({1})), 0);
}

TEST(CallTracker, SameIdReplacesTheStaleEntry) {
    CCallTracker tracker;
    Caller stale(tracker, 9);
    Caller fresh(tracker, 9);
    ASSERT_EQ(tracker.CompleteRequest(9, Bytes({3})), 1);
    EXPECT_EQ(tracker.WaitForCallToFinish(fresh.call, fresh.params, kLongWait), 1);
    EXPECT_EQ(fresh.params.outputBuffer->get_Bytes(0), 3);
    // The replaced call gets no answer, so its wait runs out and its own three bytes remain.
    EXPECT_EQ(tracker.WaitForCallToFinish(stale.call, stale.params, 20), 0);
    EXPECT_EQ(stale.params.outputBuffer->get_Length(), 3u);
}

TEST(CallTracker, CallIdsWrapAfter65536Calls) {
    // The counter is shared by the whole process, so the test works from whatever id comes first
    // instead of assuming a start value.
    const unsigned short first = CCallTracker::NextCallId();
    unsigned short previous = first;
    for (int i = 1; i < 65536; ++i) {
        const unsigned short id = CCallTracker::NextCallId();
        // The sum is computed as int, so the cast is what makes 65535 + 1 compare as 0.
        ASSERT_EQ(id, static_cast<unsigned short>(previous + 1));
        previous = id;
    }
    EXPECT_EQ(CCallTracker::NextCallId(), first);
}

TEST(CallTracker, ArgumentsAndZeroTimeout) {
    CCallTracker tracker;
    CCallbackParams params(Bytes({}), Bytes({}));
    EXPECT_THROWS_MESSAGE(tracker.WaitForCallToFinish(nullptr, params, 10), u"Argument Request is NULL");
    auto call = tracker.TrackRequest(3, u"X", params);
    // With a zero timeout the wait reports 1 although nobody has answered.
    EXPECT_EQ(tracker.WaitForCallToFinish(call, params, 0), 1);
    EXPECT_THROWS_MESSAGE(tracker.TrackRequest(3, nullptr, params), u"Argument callbackName is NULL");
}

namespace {

// Waits for a call that nobody answers: it must run out its whole time, not be woken
// by a signal left over from an earlier call on the same event.
void ExpectFullTimeout(CCallTracker& tracker, unsigned short id, const Platform::CEvent* expectedEvent) {
    Caller quiet(tracker, id);
    EXPECT_EQ(quiet.call->event.get(), expectedEvent) << "the idle event is reused";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(tracker.WaitForCallToFinish(quiet.call, quiet.params, 30), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    EXPECT_EQ(quiet.params.outputBuffer.get(), quiet.original.get());
}

} // namespace

// One caller after another reuses one event; calls that timed out, were released, or
// were answered just as their time ran out leave no signal behind for the next call.
TEST(CallTracker, ReusedEventsCarryNoStaleSignal) {
    CCallTracker tracker;
    // Used only to compare identity, never dereferenced, so it may outlive the callers.
    const Platform::CEvent* event = nullptr;
    {
        Caller first(tracker, 1);
        event = first.call->event.get();
        ASSERT_NE(event, nullptr);
        ASSERT_EQ(tracker.CompleteRequest(1, Bytes({1})), 1);
        EXPECT_EQ(tracker.WaitForCallToFinish(first.call, first.params, kLongWait), 1);
    }
    ExpectFullTimeout(tracker, 2, event);
    EXPECT_EQ(tracker.CompleteRequest(2, Bytes({2})), 0) << "a late answer finds nobody";
    ExpectFullTimeout(tracker, 3, event);

    {
        Caller released(tracker, 4);
        released.WaitOn(tracker, kLongWait);
        tracker.ReleaseAll();
        released.Join();
        EXPECT_EQ(released.result.load(), 0);
    }
    ExpectFullTimeout(tracker, 5, event);

    // Answers that race the end of the wait, either way round.
    for (int round = 0; round < 200; ++round) {
        // Ids run from 10 to 209 without repeats, so no answer can match a call from another
        // round.
        const auto id = static_cast<unsigned short>(10 + round);
        Caller racing(tracker, id);
        EXPECT_EQ(racing.call->event.get(), event);
        std::thread answer([&] {
            // Delays run from 500 to 1490 microseconds around the 1 ms wait: round 0 sleeps 500,
            // round 50 sleeps 1000, round 99 sleeps 1490.
            std::this_thread::sleep_for(std::chrono::microseconds(500 + 10 * (round % 100)));
            tracker.CompleteRequest(id, Bytes({7}));
        });
        const int result = tracker.WaitForCallToFinish(racing.call, racing.params, 1);
        // Joined before the checks, so the answer has done all it will do to the buffer and event
        // before the next round reuses them.
        answer.join();
        // Either side may win, but result and buffer must agree: 1 comes with the one-byte answer,
        // 0 with the untouched original array.
        if (result == 1)
            EXPECT_EQ(racing.params.outputBuffer->get_Length(), 1u);
        else
            EXPECT_EQ(racing.params.outputBuffer.get(), racing.original.get());
    }
    ExpectFullTimeout(tracker, 500, event);
}

// Concurrent callers each hold an event of their own; idle ones are kept for later calls.
TEST(CallTracker, ConcurrentCallersEachHaveTheirOwnEvent) {
    CCallTracker tracker;
    std::vector<std::unique_ptr<Caller>> callers;
    std::set<const Platform::CEvent*> events;
    for (unsigned short id = 1; id <= 6; ++id) {
        callers.push_back(std::make_unique<Caller>(tracker, id));
        events.insert(callers.back()->call->event.get());
        callers.back()->WaitOn(tracker, kLongWait);
    }
    // All six callers are still held, so six distinct addresses mean that no two share an event.
    EXPECT_EQ(events.size(), 6u);
    for (unsigned short id = 1; id <= 6; ++id)
        ASSERT_EQ(tracker.CompleteRequest(id, Bytes({static_cast<unsigned char>(id)})), 1);
    for (auto& c : callers) {
        c->Join();
        EXPECT_EQ(c->result.load(), 1);
    }
    for (unsigned short id = 20; id < 26; ++id) {
        Caller later(tracker, id);
        // The first six Caller objects still exist here, so an event must become reusable once its
        // wait is over, not when its Caller is destroyed.
        EXPECT_EQ(events.count(later.call->event.get()), 1u);
        ASSERT_EQ(tracker.CompleteRequest(id, Bytes({1})), 1);
        EXPECT_EQ(tracker.WaitForCallToFinish(later.call, later.params, kLongWait), 1);
    }
}
