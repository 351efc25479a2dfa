// The copy pipeline: finishes in queue order whatever order the works end in, steps
// waiting for a guard keep no worker from the steps behind them, and a failed guard
// drops what it guards; a step after all waits for everything queued since its guard.
#include "zelviolib/operations/CCopyPipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace ZelvioLibTests {
namespace {

using ZelvioLib::CCopyPipeline;

// A gate the works of a test wait at until it is opened.
struct Gate {
    void Open() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
    void Pass() {
        std::unique_lock<std::mutex> lock(mutex);
        opened.wait(lock, [this] { return open; });
    }
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
};

// Waits (up to 20 s) until the counter reaches the value.
bool Reaches(const std::atomic<int>& counter, int value) {
    for (int i = 0; i < 2000 && counter.load() < value; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return counter.load() >= value;
}

TEST(CopyPipeline, StepsWaitingForASlowGuardLeaveTheWorkersToTheOthersAndFinishInOrder) {
    Gate gate;
    std::atomic<int> unguardedDone {0};
    std::vector<int> finished;
    {
        CCopyPipeline pipeline(4);
        // The guard (a folder being made, say) is slow; six steps wait for it, and six
        // after them do not (all of them within what may wait for its finish).
        CCopyPipeline::StepRef guard = pipeline.Queue(
            [&] {
                gate.Pass();
                return true;
            },
            [&](bool ok) { finished.push_back(ok ? 0 : -1); });
        for (int i = 1; i <= 6; ++i)
            pipeline.Queue([] { return true; }, [&finished, i](bool ok) { finished.push_back(ok ? i : -i); }, guard);
        for (int i = 7; i <= 12; ++i)
            pipeline.Queue(
                [&] {
                    ++unguardedDone;
                    return true;
                },
                [&finished, i](bool ok) { finished.push_back(ok ? i : -i); });
        EXPECT_TRUE(Reaches(unguardedDone, 6));
        EXPECT_TRUE(finished.empty());
        gate.Open();
        pipeline.FinishAll();
    }
    std::vector<int> expected;
    for (int i = 0; i <= 12; ++i)
        expected.push_back(i);
    EXPECT_EQ(finished, expected);
}

TEST(CopyPipeline, AFailedGuardDropsWhatItGuardsAndWhatThoseGuard) {
    std::vector<int> finished;
    std::atomic<int> ran {0};
    {
        CCopyPipeline pipeline(4);
        CCopyPipeline::StepRef guard = pipeline.Queue([] { return false; },
                                                      [&](bool ok) { finished.push_back(ok ? 1 : -1); });
        CCopyPipeline::StepRef inner = pipeline.Queue(
            [&] {
                ++ran;
                return true;
            },
            [&](bool) { finished.push_back(2); }, guard);
        pipeline.Queue(
            [&] {
                ++ran;
                return true;
            },
            [&](bool) { finished.push_back(3); }, inner);
        pipeline.Defer([&] { finished.push_back(4); }, guard);
        pipeline.Queue([] { return true; }, [&](bool ok) { finished.push_back(ok ? 5 : -5); });
        pipeline.FinishAll();
        EXPECT_FALSE(pipeline.Succeeded(inner));
    }
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(finished, (std::vector<int> {-1, 5}));
}

TEST(CopyPipeline, AStepAfterAllStartsOnceEveryStepSinceItsGuardHasEndedAndOnlyWhenAllSucceeded) {
    for (const bool oneFails : {false, true}) {
        SCOPED_TRACE(oneFails);
        Gate gate;
        std::atomic<int> ended {0};
        std::atomic<int> endedWhenItRan {-1};
        std::vector<int> finished;
        {
            CCopyPipeline pipeline(8);
            CCopyPipeline::StepRef guard = pipeline.Queue([] { return true; }, [](bool) {});
            // Slow steps since the guard, one of them guarded by another step.
            CCopyPipeline::StepRef first;
            for (int i = 1; i <= 6; ++i) {
                CCopyPipeline::StepRef step = pipeline.Queue(
                    [&, i] {
                        gate.Pass();
                        ++ended;
                        return !(oneFails && i == 5);
                    },
                    [](bool) {}, i == 3 ? first : guard);
                if (i == 1)
                    first = step;
            }
            pipeline.QueueAfterAll(
                [&] {
                    endedWhenItRan = ended.load();
                    return true;
                },
                [&](bool ok) { finished.push_back(ok ? 1 : -1); }, guard);
            // The steps behind it are not waited for.
            std::atomic<int> behind {0};
            pipeline.Queue(
                [&] {
                    ++behind;
                    return true;
                },
                [](bool) {});
            EXPECT_TRUE(Reaches(behind, 1));
            EXPECT_EQ(endedWhenItRan.load(), -1);
            gate.Open();
            pipeline.FinishAll();
        }
        EXPECT_EQ(endedWhenItRan.load(), oneFails ? -1 : 6);
        EXPECT_EQ(finished, (std::vector<int> {oneFails ? -1 : 1}));
    }
}

} // namespace
} // namespace ZelvioLibTests
