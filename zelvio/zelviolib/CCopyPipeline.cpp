/*
 * Runs works on a few threads while their finishes are called one at a time, in the order queued,
 * on the thread that drives the pipeline. Queue hands a step to a lane and keeps it in due; Run
 * stores the outcome under the mutex and wakes the waiters; FinishOldest waits for the front step,
 * removes it and calls its finish. When a work has thrown, the later steps that succeeded are
 * still finished before its exception goes to the caller.
 */
#include "zelviolib/CCopyPipeline.h"

#include "base/Exception.h"
#include "platform/QueueTask.h"
#include "platform/QueueWorkItem.h"

namespace ZelvioLib {

class CCopyPipeline::Step {
public:
    Work work;
    Finish finish;
    // A step that must succeed before this one's work or finish may run; null when there is no
    // such condition.
    StepRef guard;
    bool hasWork = true;
    // Read for steps without work: whether the finish still runs when an earlier step's exception
    // is being handled.
    bool keepAfterFailure = false;
    // The end state, under the pipeline's mutex.
    bool done = false;
    bool ok = false;
    std::exception_ptr failure;
};

// The work item that runs one step on a lane.
class CCopyPipeline::Runner : public Platform::CQueueWorkItem {
public:
    Runner(CCopyPipeline* pipeline, StepRef step) : pipeline(pipeline), step(std::move(step)) {}
    int Execute(Base::SmartPtr<Platform::CEvent>) override {
        pipeline->Run(step);
        return 1;
    }

private:
    CCopyPipeline* pipeline;
    StepRef step;
};

// A lane that does not start is left out and depth shrinks to match: with 4 requested and 3
// started, depth is 3, which keeps nextLane a valid index.
CCopyPipeline::CCopyPipeline(unsigned requestedDepth) : depth(requestedDepth < 1 ? 1 : requestedDepth) {
    for (unsigned i = 0; i < depth; ++i) {
        auto lane = Base::MakeSmart<Platform::CQueueTask>();
        if (lane->Start(nullptr) != 0)
            lanes.push_back(lane);
    }
    // Without threads the works run on the owner's thread as they are queued.
    if (!lanes.empty())
        depth = static_cast<unsigned>(lanes.size());
}

// Running works use this object, so they are waited for before anything is torn down. Finishes
// still due are not called.
CCopyPipeline::~CCopyPipeline() {
    WaitAll();
    for (const StepRef& step : due)
        Drop(step->failure);
    due.clear();
    for (const auto& lane : lanes) {
        lane->Cancel();
        lane->WaitForResult(nullptr);
    }
}

// Base exceptions are thrown as pointers, so releasing the exception_ptr would not free the
// object; it has to be caught again and deleted.
void CCopyPipeline::Drop(std::exception_ptr failure) {
    if (!failure)
        return;
    try {
        std::rethrow_exception(failure);
    } catch (Base::Exception* e) {
        delete e;
    } catch (...) {
    }
}

void CCopyPipeline::Run(const StepRef& step) {
    bool ok = false;
    std::exception_ptr failure;
    if (!step->guard || Succeeded(step->guard)) {
        try {
            ok = step->work();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    {
        // The three fields change under one lock, so a waiter that sees done also sees the
        // matching ok and failure.
        std::lock_guard<std::mutex> lock(mutex);
        step->ok = ok;
        step->failure = failure;
        step->done = true;
    }
    ended.notify_all();
}

void CCopyPipeline::WaitFor(const StepRef& step) {
    std::unique_lock<std::mutex> lock(mutex);
    ended.wait(lock, [&] { return step->done; });
}

bool CCopyPipeline::Succeeded(const StepRef& step) {
    std::unique_lock<std::mutex> lock(mutex);
    ended.wait(lock, [&] { return step->done; });
    return step->ok && !step->failure;
}

bool CCopyPipeline::GuardSucceeded(const StepRef& step) { return !step->guard || Succeeded(step->guard); }

CCopyPipeline::StepRef CCopyPipeline::Queue(Work work, Finish finish, StepRef guard) {
    // With depth 3 and three works due, the oldest is finished first. Queue can therefore block,
    // call finishes and throw an earlier work's exception.
    while (worksDue >= depth)
        FinishOldest();
    auto step = std::make_shared<Step>();
    step->work = std::move(work);
    step->finish = std::move(finish);
    step->guard = std::move(guard);
    due.push_back(step);
    ++worksDue;
    if (lanes.empty()) {
        Run(step);
        return step;
    }
    lanes[nextLane]->QueueWorkItem(Base::MakeSmart<Runner>(this, step));
    nextLane = (nextLane + 1) % depth;
    return step;
}

// The step counts as done from the start, but its place in due makes its finish wait for those
// queued before it.
void CCopyPipeline::Defer(std::function<void()> finish, StepRef guard, bool keepAfterFailure) {
    auto step = std::make_shared<Step>();
    step->finish = [finish = std::move(finish)](bool) { finish(); };
    step->guard = std::move(guard);
    step->hasWork = false;
    step->keepAfterFailure = keepAfterFailure;
    step->done = true;
    step->ok = true;
    due.push_back(step);
}

CCopyPipeline::StepRef CCopyPipeline::PopOldest() {
    StepRef step = due.front();
    due.pop_front();
    if (step->hasWork)
        --worksDue;
    return step;
}

bool CCopyPipeline::FinishOldest() {
    if (due.empty())
        return false;
    WaitFor(due.front());
    StepRef step = PopOldest();
    // Salvage ends by rethrowing, so the failed step's own finish is not called. A work that
    // merely returned false does get its finish, with false.
    if (step->failure)
        Salvage(step->failure);
    // A step that its guard held back has nothing to finish.
    if (GuardSucceeded(step))
        CallFinish(step, step->hasWork ? step->ok : true);
    return true;
}

void CCopyPipeline::CallFinish(const StepRef& step, bool ok) {
    struct Finishing {
        int& count;
        explicit Finishing(int& c) : count(c) { ++count; }
        ~Finishing() { --count; }
    } finishingNow {finishing};
    step->finish(ok);
}

void CCopyPipeline::FinishAll() {
    while (FinishOldest()) {
    }
}

void CCopyPipeline::WaitAll() {
    std::unique_lock<std::mutex> lock(mutex);
    ended.wait(lock, [&] {
        for (const StepRef& step : due)
            if (!step->done)
                return false;
        return true;
    });
}

// Takes steps in order after a failure. If the next works gave true, false and true, the first and
// third are finished and the second is dropped. Exceptions raised here are discarded, so the
// failure that Salvage holds is the one reported.
void CCopyPipeline::FinishSucceeded() {
    WaitAll();
    salvaging = true;
    while (!due.empty()) {
        StepRef step = PopOldest();
        const bool run = step->hasWork ? step->ok && !step->failure && GuardSucceeded(step)
                                       : step->keepAfterFailure && GuardSucceeded(step);
        Drop(step->failure);
        if (!run)
            continue;
        try {
            CallFinish(step, true);
        } catch (Base::Exception* e) {
            delete e;
        } catch (...) {
        }
    }
    salvaging = false;
}

void CCopyPipeline::Salvage(std::exception_ptr failure) {
    FinishSucceeded();
    std::rethrow_exception(failure);
}

} // namespace ZelvioLib
