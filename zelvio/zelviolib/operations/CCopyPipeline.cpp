#include "zelviolib/operations/CCopyPipeline.h"

#include "base/Exception.h"
#include "zelviolib/operations/ConcurrentFor.h"

#include <algorithm>
#include <system_error>

namespace ZelvioLib {

class CCopyPipeline::Step {
public:
    Work work;
    Finish finish;
    StepRef guard;
    // Steps whose end its work waits for besides its guard's; it is skipped when one
    // of them threw.
    std::vector<StepRef> after;
    bool hasWork = true;
    bool keepAfterFailure = false;
    // The end state, under the pipeline's mutex.
    bool done = false;
    bool ok = false;
    std::exception_ptr failure;
    // Queued steps this one guards that have not started: each needs a worker once
    // it ends.
    unsigned dependents = 0;
    // Threads waiting for its end.
    unsigned waiters = 0;
};

namespace {

// Steps with a work part that may wait for their finish, per worker.
constexpr std::size_t kWindowPerWorker = 4;

} // namespace

CCopyPipeline::CCopyPipeline(unsigned requestedDepth)
    : depth(requestedDepth < 1 ? 1 : requestedDepth), window(depth * kWindowPerWorker) {
    try {
        for (unsigned i = 0; i < depth; ++i)
            workers.emplace_back([this] { RunWorker(); });
    } catch (const std::system_error&) {
        // With fewer threads the steps still run, fewer at once (none: on the owner's
        // thread as they are queued).
    }
    if (!workers.empty())
        depth = static_cast<unsigned>(workers.size());
}

CCopyPipeline::~CCopyPipeline() {
    WaitAll();
    for (const StepRef& step : due)
        DropFailure(step->failure);
    due.clear();
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    runnable.notify_all();
    for (std::thread& worker : workers)
        worker.join();
}

void CCopyPipeline::RunWorker() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        StepRef step;
        runnable.wait(lock, [&] { return stopping || (step = NextRunnable()) != nullptr; });
        if (stopping)
            return;
        lock.unlock();
        Run(step);
        lock.lock();
    }
}

CCopyPipeline::StepRef CCopyPipeline::NextRunnable() {
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
        const StepRef& guard = (*it)->guard;
        if (guard && !guard->done)
            continue;
        std::vector<StepRef>& after = (*it)->after;
        std::erase_if(after, HasEnded);
        if (!after.empty())
            continue;
        StepRef step = *it;
        waiting.erase(it);
        if (guard)
            --guard->dependents;
        return step;
    }
    return nullptr;
}

bool CCopyPipeline::HasEnded(const StepRef& step) { return step->done; }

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
    // Only the threads this end concerns are woken: with dozens of workers, waking
    // all of them for every step costs more than the steps' own calls.
    unsigned wakeWorkers = 0;
    bool wakeWaiters = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        step->ok = ok;
        step->failure = failure;
        step->done = true;
        wakeWorkers = step->dependents;
        wakeWaiters = waitersForAny > 0 || step->waiters > 0;
    }
    if (wakeWaiters)
        ended.notify_all();
    // The steps it guards may start now.
    for (unsigned i = 0; i < wakeWorkers; ++i)
        runnable.notify_one();
}

void CCopyPipeline::WaitFor(const StepRef& step) {
    std::unique_lock<std::mutex> lock(mutex);
    WaitEnded(step, lock);
}

void CCopyPipeline::WaitEnded(const StepRef& step, std::unique_lock<std::mutex>& lock) {
    if (step->done)
        return;
    ++step->waiters;
    ended.wait(lock, [&] { return step->done; });
    --step->waiters;
}

bool CCopyPipeline::Succeeded(const StepRef& step) {
    std::unique_lock<std::mutex> lock(mutex);
    WaitEnded(step, lock);
    return step->ok && !step->failure;
}

bool CCopyPipeline::GuardSucceeded(const StepRef& step) { return !step->guard || Succeeded(step->guard); }

CCopyPipeline::StepRef CCopyPipeline::Queue(Work work, Finish finish, StepRef guard, std::vector<StepRef> after) {
    while (worksDue >= window)
        FinishOldest();
    auto step = std::make_shared<Step>();
    step->work = std::move(work);
    step->finish = std::move(finish);
    step->guard = std::move(guard);
    step->after = std::move(after);
    due.push_back(step);
    ++worksDue;
    if (workers.empty()) {
        Run(step);
        return step;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        waiting.push_back(step);
        if (step->guard && !step->guard->done) {
            // Its guard's end wakes a worker for it.
            ++step->guard->dependents;
            return step;
        }
    }
    runnable.notify_one();
    return step;
}

CCopyPipeline::StepRef CCopyPipeline::QueueAfterAll(Work work, Finish finish, const StepRef& guard) {
    // The steps still due are the newest; those queued since the guard that are no
    // longer due have ended already.
    auto since = std::find(due.begin(), due.end(), guard);
    if (since == due.end())
        since = due.begin();
    std::vector<StepRef> after;
    for (auto it = since; it != due.end(); ++it)
        if ((*it)->hasWork)
            after.push_back(*it);
    // The work runs once all of them have ended: their end state is settled.
    Work guarded = [work = std::move(work), after] {
        for (const StepRef& step : after)
            if (!step->ok || step->failure)
                return false;
        return work();
    };
    return Queue(std::move(guarded), std::move(finish), guard, after);
}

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
    ++waitersForAny;
    ended.wait(lock, [&] {
        for (const StepRef& step : due)
            if (!step->done)
                return false;
        return true;
    });
    --waitersForAny;
}

void CCopyPipeline::FinishSucceeded() {
    WaitAll();
    salvaging = true;
    while (!due.empty()) {
        StepRef step = PopOldest();
        const bool run = step->hasWork ? step->ok && !step->failure && GuardSucceeded(step)
                                       : step->keepAfterFailure && GuardSucceeded(step);
        DropFailure(step->failure);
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
