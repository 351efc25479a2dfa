#include "transportsex/CallWaker.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace Transports {
namespace {

using Events = std::vector<Base::SmartPtr<Platform::CEvent>>;

Events MakeEvents(int count) {
    Events events;
    for (int i = 0; i < count; ++i)
        events.push_back(Platform::CEvent::Create(false, false));
    return events;
}

int CountSet(const Events& events) {
    int set = 0;
    for (const auto& event : events)
        set += event->Wait(0) == WAIT_OBJECT_0 ? 1 : 0;
    return set;
}

// A caller whose answer was handed to the waker waits for its event without a time
// limit: none may be left unset, whether posted while the waker sleeps, while it sets
// others, or just before it stops.
TEST(CallWaker, SetsEveryEventPostedAlsoWhenItStops) {
    CCallWaker waker;
    ASSERT_TRUE(waker.Start());
    Events first = MakeEvents(500);
    Events second = MakeEvents(500);
    std::thread one([&] { for (const auto& event : first) waker.Post(event); });
    std::thread two([&] { for (const auto& event : second) waker.Post(event); });
    one.join();
    two.join();
    waker.Stop();
    EXPECT_EQ(CountSet(first), 500);
    EXPECT_EQ(CountSet(second), 500);
}

TEST(CallWaker, WithoutItsThreadAnEventIsSetAtOnce) {
    CCallWaker waker;
    Events before = MakeEvents(1);
    waker.Post(before[0]);
    EXPECT_EQ(CountSet(before), 1);
    ASSERT_TRUE(waker.Start());
    waker.Stop();
    Events after = MakeEvents(1);
    waker.Post(after[0]);
    EXPECT_EQ(CountSet(after), 1);
}

} // namespace
} // namespace Transports
