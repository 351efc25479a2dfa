/*
 * Checks that a queue task runs its items one after another on a thread of its own, carries on
 * after an item throws, and stops when cancelled. The items write their id and thread to a shared
 * journal, while events tie the test to the worker: one kind of step signals that it runs and then
 * holds the worker until cancelled, and a marker signals that the items before it are done. Items
 * queued before the first Start are kept, but a restart discards what was left.
 */
#include "LogCapture.h"

#include "platform/QueueTask.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using Platform::CEvent;
using Platform::CQueueTask;

namespace {

// The order in which items ran, and on which threads.
struct Journal {
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
};

class Step : public Platform::CQueueWorkItem {
public:
    Step(Journal& journal, int id, Base::SmartPtr<CEvent> waitForCancel = nullptr, bool throws = false)
        : journal(journal), id(id), waitForCancel(waitForCancel), throws(throws) {}
    int Execute(Base::SmartPtr<CEvent> cancelEvent) override {
        if (waitForCancel) {
            // Once this is set the item is known to be running, and it stays so until the task is
            // cancelled; without a cancel the wait below would never end.
            waitForCancel->Set(); // tell the test this item runs
            cancelEvent->Wait(INFINITE);
        }
        {
            std::lock_guard<std::mutex> guard(journal.mutex);
            journal.order.push_back(id);
            journal.threads.push_back(std::this_thread::get_id());
        }
        if (throws)
            throw std::runtime_error("step failed");
        return 1;
    }
    // Held by reference, so the tests declare the journal before the task and it is destroyed
    // after it.
    Journal& journal;
    int id;
    Base::SmartPtr<CEvent> waitForCancel;
    bool throws;
};

// A step that signals when it has run.
class Marker : public Platform::CQueueWorkItem {
public:
    explicit Marker(Base::SmartPtr<CEvent> done) : done(done) {}
    int Execute(Base::SmartPtr<CEvent>) override {
        done->Set();
        return 1;
    }
    Base::SmartPtr<CEvent> done;
};

} // namespace

TEST(QueueTask, RunsItemsInOrderOnItsThread) {
    // Called for its side effect: the log must be open before the throwing item is logged.
    CapturedLogPath();
    Journal journal;
    Base::SmartPtr<CQueueTask> task = new CQueueTask;
    task->QueueWorkItem(new Step(journal, 1)); // queued before Start
    ASSERT_EQ(task->Start(nullptr), 1);
    task->QueueWorkItem(new Step(journal, 2, nullptr, true)); // throws: logged, the next runs
    task->QueueWorkItem(new Step(journal, 3));
    Base::SmartPtr<CEvent> done = CEvent::Create(true, false);
    task->QueueWorkItem(new Marker(done));
    // The marker runs last on the same thread, so after this wait the journal is complete and can
    // be read without its mutex.
    ASSERT_EQ(done->Wait(10000), WAIT_OBJECT_0);
    EXPECT_EQ(journal.order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(journal.threads[0], journal.threads[1]);
    EXPECT_EQ(journal.threads[1], journal.threads[2]);
    EXPECT_NE(journal.threads[0], std::this_thread::get_id());
    EXPECT_NE(CapturedLog().find("CQueueTask::Run work item threw exception!"), std::string::npos);
    // An empty queue does not end the task; cancelling does. The result is 1 even though one item
    // threw.
    task->CancelAndWait();
    int result = 0;
    EXPECT_EQ(task->GetResult(&result), 1);
    EXPECT_EQ(result, 1);
}

// Cancelling lets the running item see its cancel event and finish; nothing queued
// after it runs, and a restart starts with an empty queue.
TEST(QueueTask, CancelStopsAfterTheRunningItem) {
    Journal journal;
    Base::SmartPtr<CQueueTask> task = new CQueueTask;
    Base::SmartPtr<CEvent> running = CEvent::Create(true, false);
    ASSERT_EQ(task->Start(nullptr), 1);
    task->QueueWorkItem(new Step(journal, 1, running));
    task->QueueWorkItem(new Step(journal, 2));
    // Without this wait the cancel could arrive before item 1 starts, and the journal would stay
    // empty.
    ASSERT_EQ(running->Wait(10000), WAIT_OBJECT_0);
    EXPECT_EQ(task->IsBusy(), 1);
    EXPECT_EQ(task->Reset(), 0); // still running
    task->Cancel();
    // Null means the result itself is not wanted. After the wait the journal is read without a
    // lock.
    EXPECT_EQ(task->WaitForResult(nullptr), 1);
    EXPECT_EQ(journal.order, std::vector<int>{1});

    Base::SmartPtr<CEvent> done = CEvent::Create(true, false);
    ASSERT_EQ(task->Start(nullptr), 1); // resets: item 2 is gone
    task->QueueWorkItem(new Step(journal, 3));
    task->QueueWorkItem(new Marker(done));
    ASSERT_EQ(done->Wait(10000), WAIT_OBJECT_0);
    EXPECT_EQ(journal.order, (std::vector<int>{1, 3}));
    task->CancelAndWait();
}
