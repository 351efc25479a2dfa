/*
 * Checks that a message's payload is freed exactly once and that a cross-thread question always
 * ends, with windows that exist only as queues in a recording sink. Payloads add to one shared
 * counter as they die, and the tests compare it after a post, take, close or answer. Until a
 * WindowSinkScope is in place, posts fail and sends return 0. The request test plays the window on
 * a second thread while the test thread waits in SendRequest.
 */
#include "RecordingWindowSink.h"

#include "platform/WindowMessages.h"
#include "platform/WindowRequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Atomic because a payload can die on the window's thread as well as on the asking one.
std::atomic<int> payloadsFreed{0};

struct Payload : Base::Object {
    ~Payload() override { ++payloadsFreed; }
};

std::unique_ptr<Platform::CWindowMessage> MessageWithPayload(UINT message) {
    return std::make_unique<Platform::CWindowMessage>(message, std::make_unique<Payload>());
}

constexpr HWND Window = 7;

} // namespace

// A payload is freed exactly once whatever becomes of its message.
TEST(WindowMessages, PayloadOfAnUndeliveredPostIsFreed) {
    payloadsFreed = 0;
    EXPECT_FALSE(Platform::PostMessage(Window, MessageWithPayload(WM_USER + 1))); // no sink: no windows
    EXPECT_EQ(payloadsFreed, 1);

    WindowSinkScope sink;
    EXPECT_FALSE(Platform::IsWindow(Window));
    EXPECT_FALSE(Platform::PostMessage(Window, MessageWithPayload(WM_USER + 1)));
    EXPECT_EQ(payloadsFreed, 2);

    sink->Open(Window);
    EXPECT_TRUE(Platform::IsWindow(Window));
    EXPECT_TRUE(Platform::PostMessage(Window, MessageWithPayload(WM_USER + 2)));
    EXPECT_TRUE(Platform::PostMessage(Window, MessageWithPayload(WM_USER + 3)));
    // Still 2: a queued message keeps its payload alive.
    EXPECT_EQ(payloadsFreed, 2);
    std::unique_ptr<Platform::CWindowMessage> first = sink->Take(Window);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->message, WM_USER + 2u);
    sink->Close(Window); // the second dies in the closed window's queue
    EXPECT_EQ(payloadsFreed, 3);
    // Take moved the message out of the queue, so Close could not free it; its payload goes only
    // here.
    first.reset();
    EXPECT_EQ(payloadsFreed, 4);
}

TEST(WindowMessages, SendGoesToTheSinkOnTheCallingThread) {
    EXPECT_EQ(Platform::SendMessage(Window, WM_USER + 5, 0, 0), 0);
    WindowSinkScope sink;
    sink->Open(Window);
    // Without a sink the same call gave 0, so a reply of 1000 plus the message number shows that
    // the sink was reached.
    EXPECT_EQ(Platform::SendMessage(Window, WM_USER + 5, 0, 0), 1000 + WM_USER + 5);
}

// A worker's question ends with the window's answer, the window's end, or the
// worker's cancel, whichever comes first.
TEST(WindowMessages, RequestEndsByAnswerCloseOrCancel) {
    WindowSinkScope sink;
    sink->Open(Window);
    Base::SmartPtr<Platform::CEvent> cancel = Platform::CEvent::Create(true, false);

    struct Case {
        const char* what;
        void (*ui)(RecordingWindowSink&, Platform::CEvent&);
        int expected;
        LRESULT answer;
    };
    const Case cases[] = {
        {"answered", [](RecordingWindowSink& s, Platform::CEvent&) {
             std::unique_ptr<Platform::CWindowMessage> m = s.Take(Window);
             ASSERT_TRUE(m && m->request);
             // The first answer settles the request and returns 1; the second finds it settled,
             // returns 0 and leaves 42 in place.
             EXPECT_EQ(m->request->Answer(42), 1);
             EXPECT_EQ(m->request->Answer(43), 0);
         }, 1, 42},
        {"window closed", [](RecordingWindowSink& s, Platform::CEvent&) {
             // Closing before the question is queued would test a post to a missing window instead
             // of a waiting question.
             while (s.Queued(Window) == 0)
                 std::this_thread::yield();
             s.Close(Window);
         }, 0, 0},
        {"cancelled", [](RecordingWindowSink& s, Platform::CEvent& c) {
             std::unique_ptr<Platform::CWindowMessage> m = s.Take(Window);
             ASSERT_TRUE(m && m->request);
             c.Set();
             // Set only signals the asker. The request stays pending until the asker withdraws, so
             // answering at once would race with it.
             while (m->request->IsPending())
                 std::this_thread::yield();
             EXPECT_EQ(m->request->Answer(5), 0); // too late: the asker has gone
         }, 0, 0},
    };
    for (const Case& c : cases) {
        // The "window closed" case ends the window, so each round opens it again.
        sink->Open(Window);
        // Clears a cancel left by an earlier case, so the cases do not depend on their order.
        cancel->Reset();
        payloadsFreed = 0;
        std::thread ui([&] { c.ui(*sink.sink, *cancel); });
        // Starts at -1, so a 0 afterwards shows that SendRequest writes the answer even when it
        // fails.
        LRESULT answer = -1;
        EXPECT_EQ(Platform::SendRequest(Window, MessageWithPayload(WM_USER + 305), cancel.get(), &answer), c.expected)
            << c.what;
        EXPECT_EQ(answer, c.answer) << c.what;
        // The window's thread may still hold the message when SendRequest returns; the count is
        // final only after the join.
        ui.join();
        EXPECT_EQ(payloadsFreed, 1) << c.what;
    }
    LRESULT answer = -1;
    EXPECT_EQ(Platform::SendRequest(99, MessageWithPayload(WM_USER + 305), nullptr, &answer), 0);
    EXPECT_EQ(answer, 0);
}
