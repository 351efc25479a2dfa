#include "LogCapture.h"

#include "base/Exception.h"
#include "platform/AsyncTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

using Platform::CAsyncTask;
using Platform::CEvent;

namespace {

// A task whose job is a function of the task; counts OnReset and can report its end.
class FnTask : public CAsyncTask {
public:
    explicit FnTask(std::function<int(FnTask&)> job, CEvent* destroyed = nullptr)
        : job(std::move(job)), destroyed(destroyed) {}
    ~FnTask() override {
        if (destroyed)
            destroyed->Set();
    }
    bool Canceled() { return canceled != 0; }
    std::atomic<int> resets{0};

protected:
    int Run() override { return job(*this); }
    void OnReset() override { ++resets; }

private:
    std::function<int(FnTask&)> job;
    CEvent* destroyed;
};

// Finish results as the task thread reported them.
class FinishSink : public Platform::IProgress {
public:
    void Begin(int) override {}
    void SetPosition(int) override {}
    void SetText(const char16_t*) override {}
    void SetDetailText(const char16_t*) override {}
    void Finish(int result) override { finished.push_back(result); }
    std::vector<int> finished;
};

class Flag : public Platform::ICanceled {
public:
    int IsCanceled() override { return set.load(); }
    std::atomic<int> set{0};
};

// Runs until the gate opens (result `value`) or the task is cancelled (result 2).
std::function<int(FnTask&)> Gated(Base::SmartPtr<CEvent> gate, int value) {
    return [gate, value](FnTask& t) {
        CEvent* events[] = {gate.get(), t.GetCancelEvent().get()};
        return CEvent::WaitAny(events, INFINITE) == WAIT_OBJECT_0 ? value : 2;
    };
}

} // namespace

TEST(AsyncTask, BaseRunEndsWithOne) {
    Base::SmartPtr<CAsyncTask> task = new CAsyncTask;
    Base::SmartPtr<FinishSink> sink = new FinishSink;
    EXPECT_EQ(task->IsStarted(), 0);
    ASSERT_EQ(task->Start(sink), 1);
    int result = -1;
    EXPECT_EQ(task->WaitForResult(&result), 1);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(sink->finished, std::vector<int>{1});
    EXPECT_EQ(task->IsStarted(), 1);
    EXPECT_EQ(task->IsRunning(), 0);
    EXPECT_EQ(task->GetResult(&result), 1);
    EXPECT_EQ(result, 1);
}

TEST(AsyncTask, NotStartedOrStillRunning) {
    Base::SmartPtr<CEvent> gate = CEvent::Create(true, false);
    Base::SmartPtr<FnTask> task = new FnTask(Gated(gate, 5));
    int result = -1;
    EXPECT_EQ(task->Wait(&result, nullptr), 0);
    EXPECT_EQ(result, 0);
    result = -1;
    EXPECT_EQ(task->WaitForResult(&result), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(task->GetResult(&result), 0);

    Base::SmartPtr<FinishSink> first = new FinishSink, second = new FinishSink;
    ASSERT_EQ(task->Start(first), 1);
    EXPECT_EQ(task->IsRunning(), 1);
    result = -1;
    EXPECT_EQ(task->GetResult(&result), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(task->Start(second), 0); // the running thread and its sink stay
    EXPECT_EQ(task->Reset(), 0);
    EXPECT_EQ(task->resets, 0);
    gate->Set();
    EXPECT_EQ(task->WaitForResult(&result), 1);
    EXPECT_EQ(result, 5);
    EXPECT_EQ(first->finished, std::vector<int>{5});
    EXPECT_TRUE(second->finished.empty());
}

// Starting an ended task resets it first: new sink, cleared result and cancel state, OnReset.
TEST(AsyncTask, RestartResetsAndRunsAgain) {
    Base::SmartPtr<FnTask> task = new FnTask([](FnTask& t) { return t.Canceled() ? 2 : 1; });
    task->Cancel(); // before the first Start: nothing to reset, so the first run sees it
    Base::SmartPtr<FinishSink> first = new FinishSink, second = new FinishSink;
    ASSERT_EQ(task->Start(first), 1);
    int result = 0;
    task->WaitForResult(&result);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(task->resets, 0);

    ASSERT_EQ(task->Start(second), 1);
    task->WaitForResult(&result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(task->resets, 1);
    EXPECT_EQ(task->IsCanceled(), 0);
    EXPECT_FALSE(task->GetCancelEvent()->IsSignalled());
    EXPECT_EQ(first->finished, std::vector<int>{2});
    EXPECT_EQ(second->finished, std::vector<int>{1});

    EXPECT_EQ(task->Reset(), 1);
    EXPECT_EQ(task->IsStarted(), 0);
    EXPECT_EQ(task->GetResult(&result), 0);
}

// The watcher's cancellation reaches the task whether it comes before or during the wait.
TEST(AsyncTask, WaitPassesTheWatchersCancelOn) {
    for (bool during : {false, true}) {
        Base::SmartPtr<CEvent> never = CEvent::Create(true, false);
        Base::SmartPtr<FnTask> task = new FnTask(Gated(never, 9));
        Base::SmartPtr<Flag> watcher = new Flag;
        ASSERT_EQ(task->Start(nullptr), 1);
        std::thread canceller;
        if (during)
            canceller = std::thread([&] { watcher->set = 1; });
        else
            watcher->set = 1;
        int result = -1;
        EXPECT_EQ(task->Wait(&result, watcher), 1);
        EXPECT_EQ(result, 2);
        EXPECT_EQ(task->IsCanceled(), 1);
        EXPECT_EQ(task->IsRunning(), 0);
        if (canceller.joinable())
            canceller.join();
    }
}

TEST(AsyncTask, CancelAndWait) {
    Base::SmartPtr<CEvent> never = CEvent::Create(true, false);
    Base::SmartPtr<FnTask> task = new FnTask(Gated(never, 9));
    EXPECT_EQ(task->CancelAndWait(), 1); // not running: nothing to do
    EXPECT_EQ(task->IsCanceled(), 0);
    ASSERT_EQ(task->Start(nullptr), 1);
    EXPECT_EQ(task->CancelAndWait(), 1);
    EXPECT_EQ(task->IsRunning(), 0);
    int result = 0;
    EXPECT_EQ(task->GetResult(&result), 1);
    EXPECT_EQ(result, 2);
}

// The running thread keeps the task alive after the owner lets go of it.
TEST(AsyncTask, OwnerMayDropTheTaskWhileItRuns) {
    Base::SmartPtr<CEvent> gate = CEvent::Create(true, false);
    Base::SmartPtr<CEvent> destroyed = CEvent::Create(true, false);
    Base::SmartPtr<FinishSink> sink = new FinishSink;
    {
        Base::SmartPtr<FnTask> task = new FnTask(Gated(gate, 4), destroyed.get());
        ASSERT_EQ(task->Start(sink), 1);
    }
    EXPECT_FALSE(destroyed->IsSignalled());
    gate->Set();
    ASSERT_EQ(destroyed->Wait(10000), WAIT_OBJECT_0);
    EXPECT_EQ(sink->finished, std::vector<int>{4});
}

// Whatever escapes Run is caught and logged; the task ends with 0 and still reports its end.
TEST(AsyncTask, EscapingExceptionsGiveResultZero) {
    CapturedLogPath();
    const struct {
        std::function<int(FnTask&)> job;
        const char* logged;
    } cases[] = {
        {[](FnTask&) -> int { Base::Throw<Base::IOException>(u"disk gone"); }, "threw exception: disk gone"},
        {[](FnTask&) -> int { throw std::runtime_error("bad state"); }, "threw exception: bad state"},
        {[](FnTask&) -> int { throw 17; }, "CAsyncTask::Run threw an unknown exception"},
    };
    for (const auto& c : cases) {
        Base::SmartPtr<FnTask> task = new FnTask(c.job);
        Base::SmartPtr<FinishSink> sink = new FinishSink;
        ASSERT_EQ(task->Start(sink), 1);
        int result = -1;
        EXPECT_EQ(task->WaitForResult(&result), 1);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(sink->finished, std::vector<int>{0});
        EXPECT_NE(CapturedLog().find(c.logged), std::string::npos) << c.logged;
    }
}

// Cancel and the queries from other threads while the owner waits (for TSan).
TEST(AsyncTask, CancelFromAnotherThread) {
    Base::SmartPtr<CEvent> never = CEvent::Create(true, false);
    Base::SmartPtr<FnTask> task = new FnTask(Gated(never, 9));
    ASSERT_EQ(task->Start(nullptr), 1);
    std::thread other([&] {
        task->IsRunning();
        task->IsStarted();
        task->Cancel();
    });
    int result = 0;
    task->WaitForResult(&result);
    other.join();
    EXPECT_EQ(result, 2);
}
