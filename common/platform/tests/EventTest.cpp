#include "platform/Event.h"
#include "platform/LastError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Platform::CEvent;

TEST(Event, ManualAndAutoReset) {
    struct Case {
        const char* what;
        bool manual;
        bool initial;
        void (*act)(CEvent&);
        DWORD first, second;
    };
    const Case cases[] = {
        {"manual, set", true, true, [](CEvent&) {}, WAIT_OBJECT_0, WAIT_OBJECT_0},
        {"auto, set", false, true, [](CEvent&) {}, WAIT_OBJECT_0, WAIT_TIMEOUT},
        {"manual, unset", true, false, [](CEvent&) {}, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {"manual, set then reset", true, false, [](CEvent& e) { e.Set(); e.Reset(); }, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {"auto, set twice is one signal", false, false, [](CEvent& e) { e.Set(); e.Set(); }, WAIT_OBJECT_0,
         WAIT_TIMEOUT},
        {"manual, set twice, one reset", true, false, [](CEvent& e) { e.Set(); e.Set(); e.Reset(); }, WAIT_TIMEOUT,
         WAIT_TIMEOUT},
    };
    for (const Case& c : cases) {
        Base::SmartPtr<CEvent> e = CEvent::Create(c.manual, c.initial);
        ASSERT_TRUE(e) << c.what;
        c.act(*e);
        EXPECT_EQ(e->Wait(0), c.first) << c.what;
        EXPECT_EQ(e->Wait(0), c.second) << c.what;
    }
}

TEST(Event, WaitAnyAnswersTheLowestReadyIndex) {
    Base::SmartPtr<CEvent> a = CEvent::Create(true, false);
    Base::SmartPtr<CEvent> b = CEvent::Create(false, false);
    CEvent* both[] = {a.get(), b.get()};
    EXPECT_EQ(CEvent::WaitAny(both, 0), WAIT_TIMEOUT);
    b->Set();
    EXPECT_EQ(CEvent::WaitAny(both, 0), WAIT_OBJECT_0 + 1);
    EXPECT_FALSE(b->IsSignalled()); // the wait took the auto-reset signal
    a->Set();
    b->Set();
    EXPECT_EQ(CEvent::WaitAny(both, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(b->IsSignalled()); // untouched

    CEvent* withNull[] = {a.get(), nullptr};
    EXPECT_EQ(CEvent::WaitAny(withNull, 0), WAIT_FAILED);
    EXPECT_EQ(Platform::GetLastError(), ERROR_INVALID_HANDLE);
    const CEvent::WaitFd closed[] = {{12345}};
    EXPECT_EQ(CEvent::WaitAny({}, closed, 0), WAIT_FAILED);
}

TEST(Event, TimeoutIsHonoured) {
    Base::SmartPtr<CEvent> e = CEvent::Create(true, false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(e->Wait(60), WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}

// One waiter blocked on an event and a socket at once wakes for whichever is ready.
TEST(Event, WaitOnEventAndSocketWakesForEither) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    Base::SmartPtr<CEvent> e = CEvent::Create(false, false);
    auto waitInThread = [&](auto wake) {
        std::atomic<DWORD> woke{WAIT_FAILED - 1};
        std::thread waiter([&] {
            CEvent* events[] = {e.get()};
            const CEvent::WaitFd fds[] = {{pair[0]}};
            woke = CEvent::WaitAny(events, fds, INFINITE);
        });
        wake();
        waiter.join();
        return woke.load();
    };
    EXPECT_EQ(waitInThread([&] { ASSERT_EQ(::write(pair[1], "x", 1), 1); }), WAIT_OBJECT_0 + 1);
    char c;
    ASSERT_EQ(::read(pair[0], &c, 1), 1);
    EXPECT_EQ(waitInThread([&] { e->Set(); }), WAIT_OBJECT_0);
    EXPECT_EQ(waitInThread([&] { ::close(pair[1]); }), WAIT_OBJECT_0 + 1); // the peer hung up

    const CEvent::WaitFd writable[] = {{pair[0], true}};
    EXPECT_EQ(CEvent::WaitAny({}, writable, 0), WAIT_OBJECT_0);
    ::close(pair[0]);
}

// One WaitSome reports every signalled event and every ready descriptor, takes each
// signal once, and a second wait finds nothing left; an event set while a thread sleeps
// in it wakes it.
TEST(Event, WaitSomeReportsEverythingReadyAtOnce) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    Base::SmartPtr<CEvent> a = CEvent::Create(false, true);
    Base::SmartPtr<CEvent> b = CEvent::Create(false, false);
    Base::SmartPtr<CEvent> c = CEvent::Create(false, true);
    CEvent* events[] = {a.get(), b.get(), c.get()};
    ASSERT_EQ(::write(pair[1], "x", 1), 1);
    const CEvent::WaitFd fds[] = {{pair[0]}, {pair[1], true}};
    std::vector<std::uint8_t> ready(5, 7);
    EXPECT_EQ(CEvent::WaitSome(events, fds, INFINITE, ready), 4);
    EXPECT_EQ(ready, (std::vector<std::uint8_t>{1, 0, 1, 1, 1}));
    EXPECT_EQ(CEvent::WaitSome(events, {}, 0, std::span(ready).first(3)), 0);
    EXPECT_EQ(ready, (std::vector<std::uint8_t>{0, 0, 0, 1, 1}));

    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        b->Set();
    });
    EXPECT_EQ(CEvent::WaitSome(events, {}, INFINITE, std::span(ready).first(3)), 1);
    setter.join();
    EXPECT_EQ(ready, (std::vector<std::uint8_t>{0, 1, 0, 1, 1}));
    ::close(pair[0]);
    ::close(pair[1]);
}

namespace {

// Four threads wait on an auto-reset event, waiter `i` as wait(i) does; each Set lets
// exactly one through.
template <class Wait>
void ExpectOneWaiterPerSignal(const Base::SmartPtr<CEvent>& e, Wait wait) {
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&, i] {
            ASSERT_EQ(wait(i), WAIT_OBJECT_0);
            ++passed;
        });
    for (int round = 1; round <= 4; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let them fall asleep
        e->Set();
        while (passed < round)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(passed, round);
    }
    for (auto& t : waiters)
        t.join();
    EXPECT_FALSE(e->IsSignalled());
}

} // namespace

// Each signal of an auto-reset event lets exactly one of the waiting threads through.
TEST(Event, AutoResetReleasesOneWaiterPerSignal) {
    Base::SmartPtr<CEvent> e = CEvent::Create(false, false);
    ExpectOneWaiterPerSignal(e, [&](int) { return e->Wait(INFINITE); });
}

// The same with threads that wait on the event alone (asleep on its futex) and threads
// that wait on it together with a descriptor (asleep in poll): one signal, one thread.
TEST(Event, AutoResetReleasesOneWaiterPerSignalWhateverTheWaitingThreadsSleepOn) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    Base::SmartPtr<CEvent> e = CEvent::Create(false, false);
    ExpectOneWaiterPerSignal(e, [&](int i) {
        CEvent* events[] = {e.get()};
        const CEvent::WaitFd fds[] = {{pair[0]}};  // never ready
        return i % 2 ? CEvent::WaitAny(events, fds, INFINITE) : e->Wait(INFINITE);
    });
    ::close(pair[0]);
    ::close(pair[1]);
}

// Two threads hand a plain counter back and forth through two auto-reset events, with
// and without a descriptor in the wait: no hand-over is lost (the test would hang) and,
// under the thread sanitizer, everything written before Set is seen after the wait.
TEST(Event, HandOversThroughSetAndWaitAreNeverLostAndOrderTheData) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    Base::SmartPtr<CEvent> ping = CEvent::Create(false, false);
    Base::SmartPtr<CEvent> pong = CEvent::Create(false, false);
    constexpr int kRounds = 20000;
    long long shared = 0;  // no atomics: the events alone order it
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            CEvent* events[] = {ping.get()};
            const CEvent::WaitFd fds[] = {{pair[0]}};  // never ready
            ASSERT_EQ(i % 2 ? CEvent::WaitAny(events, fds, INFINITE) : ping->Wait(INFINITE), WAIT_OBJECT_0);
            shared += 2;
            pong->Set();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        ++shared;
        ping->Set();
        ASSERT_EQ(pong->Wait(INFINITE), WAIT_OBJECT_0);
    }
    other.join();
    EXPECT_EQ(shared, 3LL * kRounds);
    EXPECT_FALSE(ping->IsSignalled());
    EXPECT_FALSE(pong->IsSignalled());
    ::close(pair[0]);
    ::close(pair[1]);
}

// A manual-reset event wakes every thread that waits on it, whenever each began.
TEST(Event, ManualResetWakesEveryWaiter) {
    for (int round = 0; round < 50; ++round) {
        Base::SmartPtr<CEvent> e = CEvent::Create(true, false);
        std::atomic<int> woke{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 4; ++i)
            waiters.emplace_back([&] {
                if (e->Wait(INFINITE) == WAIT_OBJECT_0)
                    ++woke;
            });
        if (round % 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        e->Set();
        for (auto& t : waiters)
            t.join();
        EXPECT_EQ(woke.load(), 4);
        EXPECT_TRUE(e->IsSignalled());
    }
}
