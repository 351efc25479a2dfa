#include "transportsex/AnswerBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using Transports::CAnswerBudget;

// Calls that each need most of the bound take turns, each running once: every release
// lets a waiting call in, and no two hold their room at once. A wake-up lost between a
// release and a caller going to sleep leaves that caller asleep when no later release
// comes: the round never ends, and the test's time-out (stretched on a busy machine)
// fails it.
TEST(AnswerBudget, CallsWaitingForRoomAreEachLetInByTheReleases) {
    CAnswerBudget budget(100);
    budget.SetSendingSource([] { return std::uint64_t{0}; });
    constexpr int kRounds = 300;
    constexpr int kCalls = 4;
    std::atomic<int> holding{0};
    std::atomic<int> mostHolding{0};
    std::atomic<int> refused{0};
    const auto call = [&] {
        if (!budget.Reserve(60)) {
            ++refused;
            return;
        }
        const int now = ++holding;
        int most = mostHolding.load();
        while (now > most && !mostHolding.compare_exchange_weak(most, now)) {
        }
        std::this_thread::yield();  // the others come to wait meanwhile
        --holding;
        budget.Release(60);
    };
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::thread> calls;
        for (int i = 0; i < kCalls; ++i)
            calls.emplace_back(call);
        for (std::thread& ended : calls)
            ended.join();
    }
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(mostHolding.load(), 1);
    EXPECT_EQ(budget.get_Reserved(), 0u);
}

} // namespace
