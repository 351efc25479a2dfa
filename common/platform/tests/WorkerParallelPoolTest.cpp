/*
 * Drives the pool with items that write down what happens to them, and checks how batches run,
 * fail, wait for one another and are stopped. Items report to a Record: how many run at once, on
 * which threads, and a number for each start and finish. Where a test needs items caught in
 * mid-run, an event holds them, and the test watches the running counter before it acts.
 * ExecuteAll blocks its caller, so tests that act during a batch call it from a separate thread.
 */
#include "LogCapture.h"

#include "base/Exception.h"
#include "platform/WorkerParallelPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using Platform::CEvent;
using Platform::CQueueWorkItem;
using Platform::CWorkerParallelPool;

namespace {

// Counts what the pool's workers do: runs, concurrency, threads, order.
struct Record {
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    // Starts and finishes draw from this one counter, so their order can be compared across
    // threads. Three items that run to their end leave it at 6.
    std::atomic<int> sequence{0};
    std::mutex mutex;
    std::set<std::thread::id> threads;
};

class Item : public CQueueWorkItem {
public:
    Item(Record& record, std::function<void(Item&, CEvent&)> body = nullptr) : record(record), body(std::move(body)) {}
    int Execute(Base::SmartPtr<CEvent> cancelEvent) override {
        startedAt = ++record.sequence;
        const int now = ++record.running;
        // Raises the maximum without a lock. A failed exchange reloads seen, and the loop ends
        // once seen is no less than now: with now = 2, if another worker has already stored 3,
        // there is nothing left to write.
        for (int seen = record.maxRunning; now > seen && !record.maxRunning.compare_exchange_weak(seen, now);) {
        }
        {
            std::lock_guard<std::mutex> guard(record.mutex);
            record.threads.insert(std::this_thread::get_id());
        }
        ++runs;
        // A destructor does the leaving, so an item whose body throws is counted out too.
        // finishedAt is written last: once it is not 0, the item no longer counts as running.
        struct Leave {
            Item& item;
            ~Leave() {
                --item.record.running;
                item.finishedAt = ++item.record.sequence;
            }
        } leave{*this};
        if (body)
            body(*this, *cancelEvent);
        return 1;
    }
    // Borrowed, not owned: the Record must outlive the run of each item that points to it.
    Record& record;
    std::function<void(Item&, CEvent&)> body;
    std::atomic<int> runs{0};
    // A plain int will do: the worker that runs the item writes it, and the test reads it only
    // after the batch has ended.
    int startedAt = 0;
    std::atomic<int> finishedAt{0};
    std::atomic<bool> sawCancel{false};
};

using Items = CWorkerParallelPool::ItemList;

// Each item gets its own copy of body, but a gate captured in it is one event that all the copies
// share.
Base::SmartPtr<Items> MakeItems(Record& record, int count, std::function<void(Item&, CEvent&)> body = nullptr) {
    Base::SmartPtr<Items> items = new Items;
    for (int i = 0; i < count; ++i)
        items->Add(new Item(record, body));
    return items;
}

// The cast is unchecked, so the list must hold nothing but Item objects.
Item& At(const Base::SmartPtr<Items>& items, int i) { return static_cast<Item&>(*items->get_Item(i)); }

// Blocks the item until the gate opens or the pool stops.
std::function<void(Item&, CEvent&)> Blocked(Base::SmartPtr<CEvent> gate) {
    return [gate](Item& item, CEvent& cancel) {
        CEvent* events[] = {gate.get(), &cancel};
        // The gate has index 0 and the stop event index 1, so WAIT_OBJECT_0 + 1 means that the
        // stop ended the wait.
        if (CEvent::WaitAny(events, INFINITE) == WAIT_OBJECT_0 + 1)
            item.sawCancel = true;
    };
}

void WaitUntil(const std::function<bool()>& condition) {
    while (!condition())
        std::this_thread::yield();
}

} // namespace

TEST(WorkerParallelPool, TenItemsOnThreeThreads) {
    Base::SmartPtr<CWorkerParallelPool> pool = new CWorkerParallelPool;
    ASSERT_EQ(pool->Start(3), 1);
    Record record;
    Base::SmartPtr<Items> items = MakeItems(record, 10, [](Item&, CEvent&) { std::this_thread::yield(); });
    EXPECT_EQ(pool->ExecuteAll(items), 1);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(At(items, i).runs, 1) << i;
        EXPECT_NE(At(items, i).finishedAt, 0) << i; // finished before ExecuteAll returned
    }
    EXPECT_LE(record.maxRunning, 3);
    EXPECT_LE(record.threads.size(), 3u);
    // The caller only waits; it never lends its own thread to the batch.
    EXPECT_EQ(record.threads.count(std::this_thread::get_id()), 0u);
}

TEST(WorkerParallelPool, StartCountsAndArguments) {
    Base::SmartPtr<CWorkerParallelPool> pool = new CWorkerParallelPool;
    Record record;
    EXPECT_EQ(pool->ExecuteAll(MakeItems(record, 2)), 0); // not started
    // The refused batch ran nothing: even one start would have raised the counter.
    EXPECT_EQ(record.sequence, 0);
    try {
        pool->ExecuteAll(nullptr);
        ADD_FAILURE() << "no exception";
    } catch (Base::ArgumentNullException* e) {
        EXPECT_TRUE(e->Message == u"Argument items is NULL");
        delete e;
    }
    EXPECT_EQ(pool->Stop(), 0);

    ASSERT_EQ(pool->Start(0), 1); // one worker
    EXPECT_EQ(pool->IsStarted(), 1);
    // An empty batch gives 0 even on a started pool.
    EXPECT_EQ(pool->ExecuteAll(new Items), 0);
    EXPECT_EQ(pool->ExecuteAll(MakeItems(record, 6)), 1);
    EXPECT_EQ(record.threads.size(), 1u);
    EXPECT_EQ(record.maxRunning, 1);
    EXPECT_EQ(pool->Stop(), 1);
    EXPECT_EQ(pool->IsStarted(), 0);

    // A second Start on a started pool makes no more workers: only 2 items ever run at once.
    ASSERT_EQ(pool->Start(2), 1);
    EXPECT_EQ(pool->Start(5), 1);
    Base::SmartPtr<CEvent> gate = CEvent::Create(true, false);
    Record blocked;
    std::thread caller([&] { EXPECT_EQ(pool->ExecuteAll(MakeItems(blocked, 6, Blocked(gate))), 1); });
    WaitUntil([&] { return blocked.running == 2; });
    // Surplus workers cannot be waited for, only given time to show up: with four more items
    // queued, a third worker would take one and raise running to 3.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(blocked.running, 2);
    gate->Set();
    caller.join();
    EXPECT_EQ(blocked.maxRunning, 2);
}

TEST(WorkerParallelPool, ThrowingItemIsLoggedAndTheBatchGoesOn) {
    CapturedLogPath();
    Base::SmartPtr<CWorkerParallelPool> pool = new CWorkerParallelPool;
    ASSERT_EQ(pool->Start(2), 1);
    Record record;
    Base::SmartPtr<Items> items = MakeItems(record, 3);
    // With the item added below, the list runs good, throwing, good, good, throwing. It covers an
    // exception of the Base library as well as a standard one, and good items still follow the
    // first throw.
    items->Insert(1, new Item(record, [](Item&, CEvent&) { Base::Throw<Base::IOException>(u"read failed"); }));
    items->Add(new Item(record, [](Item&, CEvent&) { throw std::runtime_error("bad"); }));
    EXPECT_EQ(pool->ExecuteAll(items), 1);
    for (int i = 0; i < items->get_Count(); ++i)
        EXPECT_EQ(At(items, i).runs, 1) << i;
    const std::string log = CapturedLog();
    // Counts the log entries, one for each of the two throwing items.
    std::size_t hits = 0;
    for (std::size_t at = log.find("CWorkerParallelPool::ExecuteQueuedRequest threw exception! ");
         at != std::string::npos; at = log.find("CWorkerParallelPool::ExecuteQueuedRequest threw exception! ", at + 1))
        ++hits;
    EXPECT_EQ(hits, 2u);
    EXPECT_EQ(pool->ExecuteAll(MakeItems(record, 2)), 1); // the workers are still there
}

// A second caller's batch begins only after the first batch has finished.
TEST(WorkerParallelPool, BatchesAreServedOneAtATime) {
    Base::SmartPtr<CWorkerParallelPool> pool = new CWorkerParallelPool;
    ASSERT_EQ(pool->Start(4), 1);
    Record record;
    Base::SmartPtr<CEvent> gate = CEvent::Create(true, false);
    // Two blocked items on four workers leave two workers idle, so the second batch could start at
    // once if batches were allowed to overlap.
    Base::SmartPtr<Items> first = MakeItems(record, 2, Blocked(gate));
    Base::SmartPtr<Items> second = MakeItems(record, 3);
    std::thread a([&] { EXPECT_EQ(pool->ExecuteAll(first), 1); });
    // The first batch must be running before the second caller arrives, or the second could be
    // served first.
    WaitUntil([&] { return record.running == 2; });
    std::thread b([&] { EXPECT_EQ(pool->ExecuteAll(second), 1); });
    gate->Set();
    a.join();
    b.join();
    // The first batch uses up the numbers 1 to 4, so the earliest start in the second is 5.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j)
            EXPECT_GT(At(second, i).startedAt, At(first, j).finishedAt);
}

// Stop during a batch: running items see the stop event and finish, queued ones are
// dropped, the caller gets 0, and the pool can start again.
TEST(WorkerParallelPool, StopInTheMiddleOfABatch) {
    Base::SmartPtr<CWorkerParallelPool> pool = new CWorkerParallelPool;
    ASSERT_EQ(pool->Start(2), 1);
    Record record;
    // Nothing sets this event, so only the pool's stop can release the items.
    Base::SmartPtr<CEvent> never = CEvent::Create(true, false);
    Base::SmartPtr<Items> items = MakeItems(record, 5, Blocked(never));
    std::thread caller([&] { EXPECT_EQ(pool->ExecuteAll(items), 0); });
    // Both workers must be inside an item before Stop, or fewer than two items might have run.
    WaitUntil([&] { return record.running == 2; });
    EXPECT_EQ(pool->Stop(), 1);
    caller.join();
    // Which two of the five items ran is left open; only their number is checked.
    int ran = 0;
    for (int i = 0; i < 5; ++i)
        if (At(items, i).runs) {
            ++ran;
            EXPECT_TRUE(At(items, i).sawCancel) << i;
        }
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(pool->ExecuteAll(MakeItems(record, 1)), 0); // stopped

    ASSERT_EQ(pool->Start(1), 1);
    // A fresh Record, since the stopped batch has already moved the first one's counter.
    Record again;
    EXPECT_EQ(pool->ExecuteAll(MakeItems(again, 3)), 1);
    // Three items with a start and a finish each: none of the items dropped by Stop has come back.
    EXPECT_EQ(again.sequence, 6);
}

TEST(WorkerParallelPool, GlobalPoolIsOneUnstartedPool) {
    Base::SmartPtr<CWorkerParallelPool> pool = CWorkerParallelPool::GetGlobalPool();
    ASSERT_TRUE(pool);
    EXPECT_EQ(pool.get(), CWorkerParallelPool::GetGlobalPool().get());
    // Holds only as long as no other test in the same process starts the global pool.
    EXPECT_EQ(pool->IsStarted(), 0);
}
