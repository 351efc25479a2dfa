#include "transportsex/CallDispatcher.h"

#include "base/CLog.h"
#include "base/Exception.h"
#include "base/ScopeLock.h"
#include "platform/MemoryPolicy.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <utility>

namespace Transports {

namespace {
constexpr unsigned LogLevel = 256;
}

CCallDispatcher::CCallDispatcher(ICallResponseAgent* responseAgent, std::uint64_t answerBound)
    : responseAgent_(responseAgent), answers_(answerBound) {
    if (responseAgent == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument ResponseAgent is NULL");
}

CCallDispatcher::~CCallDispatcher() {
    if (running_.load() || !threads_.empty())
        Stop();
}

int CCallDispatcher::RegisterProcedure(const char16_t* name, Base::SmartPtr<CChannelCallback> callback) {
    if (name == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument CallbackName is NULL");
    if (callback.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument Callback is NULL");
    Base::ScopeLock hold(&lock_);
    procedures_->set_Item(Base::String(name), callback);
    return 1;
}

int CCallDispatcher::UnregisterProcedure(const char16_t* name) {
    if (name == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument CallbackName is NULL");
    Base::ScopeLock hold(&lock_);
    return procedures_->Remove(Base::String(name));
}

int CCallDispatcher::DispatchRequest(Base::SmartPtr<CRpcRequest> request) {
    if (request.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument Request is NULL");
    {
        Base::ScopeLock hold(&lock_);
        Base::SmartPtr<CChannelCallback> callback;
        if (procedures_->TryGetValue(request->functionName, callback)) {
            Enqueue(new CDispatchedRequest(request, callback));
            return 1;
        }
    }
    Base::CLog::Instance().Write(LogLevel, u"Unregistered Callback called: '%s'", request->functionName);
    return 0;
}

void CCallDispatcher::ConnectionEnded() {
    Base::ScopeLock hold(&lock_);
    std::vector<CChannelCallback*> notified;
    auto procedures = procedures_->GetEnumerator();
    while (procedures->MoveNext()) {
        const Base::SmartPtr<CChannelCallback> callback = procedures->get_Current()->Value;
        if (std::find(notified.begin(), notified.end(), callback.get()) != notified.end())
            continue;
        notified.push_back(callback.get());
        Enqueue(new CDispatchedRequest(callback));
    }
}

int CCallDispatcher::Start(unsigned threadCount) {
    if (!threads_.empty())
        return 0;
    {
        // Calls queued before the start are picked up at once: a worker looks at the
        // queue before it waits.
        std::lock_guard<std::mutex> hold(queueMutex_);
        running_ = 1;
    }
    answers_.SetStopped(false);
    const unsigned count = threadCount == 0 ? 1 : threadCount;
    try {
        for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { WorkerThread(); });
    } catch (const std::exception&) {
        return 0;
    }
    return 1;
}

void CCallDispatcher::Stop() {
    {
        // Under the queue mutex, so that no worker misses it between its look at the
        // flag and its wait.
        std::lock_guard<std::mutex> hold(queueMutex_);
        running_ = 0;
    }
    queueChanged_.notify_all();
    answers_.SetStopped(true);
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

void CCallDispatcher::SetHeld(bool held) {
    if (held_.load() == held)
        return;
    {
        std::lock_guard<std::mutex> hold(queueMutex_);
        held_ = held;
    }
    if (!held)
        queueChanged_.notify_all();
}

// The notices that a connection ended stay: the procedures still have to let go of
// what they kept for that peer.
void CCallDispatcher::ClearQueued() {
    {
        std::lock_guard<std::mutex> hold(queueMutex_);
        ++epoch_;
        for (int i = requests_->get_Count() - 1; i >= 0; --i) {
            const Base::SmartPtr<CDispatchedRequest> entry = requests_->get_Item(i);
            if (entry->request.IsNull())
                continue;
            inFlightBytes_ -= InputBytes(*entry);
            requests_->RemoveAt(i);
        }
        queued_ = requests_->get_Count();
    }
    // After the queue is empty: a worker that gives up its call must not take the next
    // one of the same connection.
    giveBackPending_ = true;
    answers_.AbandonWaiting();
}

// The answers of a session that ended are gone once its calls are: the last call to end
// gives their memory back. With no call running, the notices of the ended connection
// (ConnectionEnded) are what runs last.
void CCallDispatcher::EndRun() {
    if (runningCalls_.fetch_sub(1) == 1 && giveBackPending_.exchange(false))
        Platform::CMemoryPolicy::GiveBackFreeMemory();
}

std::uint64_t CCallDispatcher::InputBytes(const CDispatchedRequest& entry) {
    return entry.request.IsNull() ? 0 : entry.request->inputBuffer->get_Length();
}

int CCallDispatcher::GetQueuedCount() {
    std::lock_guard<std::mutex> hold(queueMutex_);
    return requests_->get_Count();
}

// At most one wake-up per call, and none while a worker is looking: waking every idle
// worker for each call costs more than the call itself, and a wake-up costs the I/O
// thread, which queues the calls one after another, about as much as a small call. A
// worker that finishes a call looks at the queue before it waits again, so nothing
// stays queued while a worker is free.
void CCallDispatcher::Enqueue(Base::SmartPtr<CDispatchedRequest> entry) {
    {
        std::lock_guard<std::mutex> hold(queueMutex_);
        entry->epoch = epoch_.load();
        requests_->Add(entry);
        queued_ = requests_->get_Count();
        inFlightBytes_ += InputBytes(*entry);
    }
    if (looking_.load() == 0)
        queueChanged_.notify_one();
}

void CCallDispatcher::WorkerThread() {
    while (Base::SmartPtr<CDispatchedRequest> entry = NextRequest()) {
        ++runningCalls_;
        Run(*entry);
        if (entry->callback->IsOrdered())
            EndOrdered(entry->callback.get());
        entry = nullptr;  // its answer goes before the memory is given back
        EndRun();
    }
}

// One worker at a time keeps looking at the queue for a moment after its call, before
// it sleeps: while calls follow each other closely, the next one is taken without
// anybody being woken. The look ends at once when a call is queued.
void CCallDispatcher::LookBeforeSleeping() {
    if (looking_.fetch_add(1) == 0) {
        const auto until = std::chrono::steady_clock::now() + LookFor;
        while (queued_.load() == 0 && running_.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }
    // Before the queue is looked at under its mutex: a call queued after that look
    // wakes a worker, since nobody is looking any more.
    looking_.fetch_sub(1);
}

// The oldest queued call that may start, once there is one; null when the dispatcher
// stops. The stop is looked at first, so a stopping dispatcher takes no new call. A
// call of an ordered procedure may not start while another of that procedure runs.
Base::SmartPtr<CDispatchedRequest> CCallDispatcher::NextRequest() {
    LookBeforeSleeping();
    std::unique_lock<std::mutex> hold(queueMutex_);
    for (;;) {
        if (!running_.load())
            return nullptr;
        if (Base::SmartPtr<CDispatchedRequest> entry = TakeStartable()) {
            // Calls queued while a worker was looking woke nobody: this worker wakes one
            // for the next, so that they do not wait for a call to end. After the mutex
            // is let go, so that the woken worker does not block on it at once.
            const bool more = queued_.load() > 0;
            hold.unlock();
            if (more && looking_.load() == 0)
                queueChanged_.notify_one();
            return entry;
        }
        queueChanged_.wait(hold);
    }
}

// Under the queue mutex.
Base::SmartPtr<CDispatchedRequest> CCallDispatcher::TakeStartable() {
    if (held_.load())
        return nullptr;
    for (int i = 0; i < requests_->get_Count(); ++i) {
        Base::SmartPtr<CDispatchedRequest> entry = requests_->get_Item(i);
        CChannelCallback* procedure = entry->callback.get();
        const bool ordered = procedure->IsOrdered();
        if (ordered && runningOrdered_.count(procedure) != 0)
            continue;
        requests_->RemoveAt(i);
        queued_ = requests_->get_Count();
        if (ordered)
            runningOrdered_.insert(procedure);
        return entry;
    }
    return nullptr;
}

// The next call of an ordered procedure may start now.
void CCallDispatcher::EndOrdered(CChannelCallback* procedure) {
    {
        std::lock_guard<std::mutex> hold(queueMutex_);
        runningOrdered_.erase(procedure);
    }
    queueChanged_.notify_one();
}

// Reserves what the answer may cost (reserved), waiting for room, then invokes the
// procedure within its bound, once: the bound is judged once and the call answers what
// was judged. A judgement that throws fails the call as the procedure's own throw would
// (the exception goes to Run): a call is never run without the bound it may need.
// False when the call was given up instead.
bool CCallDispatcher::InvokeWithinBound(CDispatchedRequest& entry, CCallbackParams& params,
                                        std::uint64_t& reserved) {
    const std::optional<std::uint64_t> bound = entry.callback->GetAnswerBound(params);
    if (!bound) {
        entry.callback->Invoke(params);
        return true;
    }
    const std::uint64_t cost = responseAgent_->GetAnswerCost(*bound);
    if (!answers_.Reserve(cost))
        return false;
    reserved = cost;
    params.answerBounded = true;
    params.answerLimit = *bound;
    entry.callback->Invoke(params);
    return true;
}

// Runs one procedure. Whatever it throws, the caller gets an empty answer: a failed
// procedure must neither end the process nor leave its caller waiting out the time-out.
void CCallDispatcher::Run(CDispatchedRequest& entry) {
    if (entry.request.IsNull()) {
        try {
            entry.callback->OnConnectionEnded();
        } catch (Base::Exception* e) {
            delete e;
        } catch (...) {
        }
        return;
    }
    CRpcRequest& request = *entry.request;
    const std::uint64_t inputLength = request.inputBuffer->get_Length();
    if (entry.epoch != epoch_.load()) {
        inFlightBytes_ -= inputLength;  // its connection ended after it was taken
        return;
    }
    Base::SmartPtr<Base::ByteArray> original = request.outputBuffer;
    int respond = 1;
    // Given back once the answer is queued (the channel counts it as sending from then
    // on), or dropped.
    struct Reservation {
        CAnswerBudget& budget;
        std::uint64_t bytes = 0;
        ~Reservation() {
            if (bytes != 0)
                budget.Release(bytes);
        }
    } reservation{answers_};
    try {
        CCallbackParams params(request.inputBuffer, original);
        if (!InvokeWithinBound(entry, params, reservation.bytes)) {
            inFlightBytes_ -= inputLength;
            return;
        }
        request.outputBuffer = params.outputBuffer ? params.outputBuffer : original;
        respond = entry.callback->IsResponseRequired();
    } catch (Base::Exception* e) {
        delete e;
        request.outputBuffer = original;
        original->Resize(0);
        respond = 1;
    } catch (...) {
        request.outputBuffer = original;
        original->Resize(0);
        respond = 1;
    }
    // Counted out before the answer is queued: the queued answer wakes the I/O thread,
    // which then sees the room this call left.
    inFlightBytes_ -= inputLength;
    if (respond == 0)
        return;
    try {
        responseAgent_->SendResponse(entry.request);
    } catch (Base::Exception* e) {
        delete e;
    } catch (...) {
    }
}

} // namespace Transports
