// Messages from workers to widgets by handle: registry, posting, sending, questions.
#include "base/Object.h"
#include "platform/Event.h"
#include "platform/WindowMessages.h"
#include "platform/WindowRequest.h"
#include "uilib/MessageEvent.h"
#include "uilib/MessageTarget.h"
#include "uilib/WindowHandles.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Checks how messages travel by window handle: a widget is registered, a worker thread posts or
// asks through the handle, and the widget's OnWindowMessage runs once the thread that owns the
// widget processes its events. Receiver records the message numbers and returns known answers, so
// a test can tell queued from delivered. Delivery needs the event loop, so the tests call
// processEvents where a message should arrive and hold it back where the message should stay
// queued.
constexpr UINT WM_ASK = WM_USER + 305;

// A payload that counts the live ones, so a test sees it freed.
class CountedPayload : public Base::Object {
public:
    CountedPayload() { ++live; }
    ~CountedPayload() override { --live; }
    static inline std::atomic<int> live{0};
};

class Receiver : public QWidget, public UILib::IMessageTarget {
public:
    LRESULT OnWindowMessage(Platform::CWindowMessage& message) override {
        received.push_back(message.message);
        // The answer depends on wParam, so a question sent with 21 must come back as 42. Other
        // messages get 7, which differs from the 0 of a failed send.
        if (message.message == WM_ASK)
            return static_cast<LRESULT>(message.wParam) * 2;
        return 7;
    }
    std::vector<UINT> received;
};

TEST(MessageEvent, PrivateMessagesAreUserEventsAndSystemMessagesSitApart) {
    EXPECT_EQ(UILib::CMessageEvent::TypeOf(WM_USER + 201), QEvent::User + 201);
    EXPECT_EQ(UILib::CMessageEvent::TypeOf(WM_USER), QEvent::User);
    // System message 6 has to land above even WM_USER + 401 and still within MaxUser, or Qt could
    // not carry it as a user event.
    EXPECT_GT(UILib::CMessageEvent::TypeOf(6), UILib::CMessageEvent::TypeOf(WM_USER + 401));
    EXPECT_LE(UILib::CMessageEvent::TypeOf(6), QEvent::MaxUser);
    // This number gets no event type at all, although QEvent::User + 0x4000 would still be below
    // MaxUser.
    EXPECT_EQ(UILib::CMessageEvent::TypeOf(WM_USER + 0x4000), QEvent::None);
}

TEST(WindowHandles, HandlesLiveExactlyAsLongAsTheirWidgets) {
    auto widget = std::make_unique<Receiver>();
    const HWND hwnd = UILib::CWindowHandles::Register(widget.get());
    ASSERT_NE(hwnd, 0u);
    // Registering a widget again returns the handle it already has.
    EXPECT_EQ(UILib::CWindowHandles::Register(widget.get()), hwnd);
    EXPECT_EQ(UILib::CWindowHandles::HandleOf(widget.get()), hwnd);
    EXPECT_EQ(UILib::CWindowHandles::WidgetOf(hwnd), widget.get());
    EXPECT_TRUE(Platform::IsWindow(hwnd));
    // Destroying the widget is enough to end the handle; nothing unregisters it explicitly.
    widget.reset();
    EXPECT_FALSE(Platform::IsWindow(hwnd));
    EXPECT_EQ(UILib::CWindowHandles::WidgetOf(hwnd), nullptr);
    EXPECT_EQ(UILib::CWindowHandles::Register(nullptr), 0u);
}

TEST(WindowHandles, PostedAndSentMessagesReachTheWidgetOnItsThread) {
    Receiver widget;
    const HWND hwnd = UILib::CWindowHandles::Register(&widget);
    std::thread worker([hwnd] { EXPECT_TRUE(Platform::PostMessage(hwnd, WM_USER + 201, 1, 2)); });
    // The worker has finished before the check, so an empty list means the message is waiting, not
    // that it was never posted.
    worker.join();
    EXPECT_TRUE(widget.received.empty()); // queued, not delivered from the worker
    QCoreApplication::processEvents();
    ASSERT_EQ(widget.received.size(), 1u);
    EXPECT_EQ(widget.received[0], WM_USER + 201u);

    EXPECT_EQ(Platform::SendMessage(hwnd, WM_USER + 5, 0, 0), 7);
    // Starts at -1, which is neither the refusal (0) nor the widget's answer (7).
    LRESULT fromWorker = -1;
    std::thread other([&] { fromWorker = Platform::SendMessage(hwnd, WM_USER + 5, 0, 0); });
    other.join();
    EXPECT_EQ(fromWorker, 0); // only the widget's own thread may send
}

TEST(WindowHandles, APostToAClosedWindowFreesItsPayload) {
    auto widget = std::make_unique<Receiver>();
    const HWND hwnd = UILib::CWindowHandles::Register(widget.get());
    // Queued while the window lives, then the window goes before delivery.
    EXPECT_TRUE(Platform::PostMessage(hwnd, std::make_unique<Platform::CWindowMessage>(WM_USER + 201, std::make_unique<CountedPayload>())));
    EXPECT_EQ(CountedPayload::live.load(), 1);
    // The destroyed widget takes its pending events with it, and the payload is freed at once,
    // without a turn of the event loop.
    widget.reset();
    EXPECT_EQ(CountedPayload::live.load(), 0);
    // Posted after the window went.
    EXPECT_FALSE(Platform::PostMessage(hwnd, std::make_unique<Platform::CWindowMessage>(WM_USER + 201, std::make_unique<CountedPayload>())));
    // The message was moved into the call, so a refused post has to free it too.
    EXPECT_EQ(CountedPayload::live.load(), 0);
    QCoreApplication::processEvents();
}

TEST(WindowHandles, AWorkersQuestionIsAnsweredByTheWindow) {
    Receiver widget;
    const HWND hwnd = UILib::CWindowHandles::Register(&widget);
    // -1 means still waiting. The worker stores 1 or 0 once SendRequest has returned, so either
    // outcome ends the loop below.
    std::atomic<int> ok{-1};
    LRESULT answer = 0;
    std::thread worker([&] { ok = Platform::SendRequest(hwnd, std::make_unique<Platform::CWindowMessage>(WM_ASK, 21, 0), nullptr, &answer); });
    // The worker stays blocked until this thread handles the question; joining before this loop
    // would deadlock.
    while (ok.load() == -1)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_EQ(ok.load(), 1);
    EXPECT_EQ(answer, 42);
}

TEST(WindowHandles, ACancelledQuestionReturnsWithoutAnAnswer) {
    Receiver widget;
    const HWND hwnd = UILib::CWindowHandles::Register(&widget);
    // Held here until after the join, because the worker gets a bare pointer to it.
    Base::SmartPtr<Platform::CEvent> cancel = Platform::CEvent::Create(true, false);
    std::atomic<int> ok{-1};
    LRESULT answer = -1;
    std::thread worker([&] { ok = Platform::SendRequest(hwnd, std::make_unique<Platform::CWindowMessage>(WM_ASK, 21, 0), cancel.get(), &answer); });
    // The UI thread does not get round to the question before the task is cancelled.
    QTest::qSleep(50);
    // qSleep processes no events, so the question is unanswered and the worker still waits.
    EXPECT_EQ(ok.load(), -1);
    cancel->Set();
    worker.join();
    EXPECT_EQ(ok.load(), 0);
    // A cancelled request overwrites the initial -1 with 0.
    EXPECT_EQ(answer, 0);
    // The window still sees the question later; its answer goes nowhere.
    QCoreApplication::processEvents();
    ASSERT_EQ(widget.received.size(), 1u);
}

TEST(WindowHandles, AQuestionToAWindowThatGoesEndsWithoutAnAnswer) {
    auto widget = std::make_unique<Receiver>();
    const HWND hwnd = UILib::CWindowHandles::Register(widget.get());
    std::atomic<int> ok{-1};
    std::thread worker([&] { ok = Platform::SendRequest(hwnd, std::make_unique<Platform::CWindowMessage>(WM_ASK, 1, 0), nullptr, nullptr); });
    QTest::qSleep(20); // the question is queued (or about to be refused)
    // Both timings must give 0: a question already queued is dropped with the widget, and a later
    // one finds no window. No events are processed before the join, so the destruction itself has
    // to release the worker.
    widget.reset();
    worker.join();
    EXPECT_EQ(ok.load(), 0);
}

} // namespace
