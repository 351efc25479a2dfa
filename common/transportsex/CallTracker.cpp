/*
 * Matches answers to outgoing calls whose callers block. The caller registers its call with
 * TrackRequest and waits on the call's event in WaitForCallToFinish, while CompleteRequest or
 * ReleaseAll removes the entry first and has the event set afterwards. Whoever removes the entry
 * under lock_ decides the outcome, so a time-out that races with an answer has one winner.
 */
#include "transportsex/CallTracker.h"

#include "base/Exception.h"
#include "base/ScopeLock.h"

#include <atomic>

namespace Transports {

// An old counter value of 65534 gives 65535 and the next one gives 0, so 0 is an ordinary id.
// Relaxed order is enough because the counter publishes no other data.
unsigned short CCallTracker::NextCallId() {
    static std::atomic<std::uint32_t> counter{1};
    return static_cast<unsigned short>(counter.fetch_add(1, std::memory_order_relaxed) + 1);
}

Base::SmartPtr<CTrackedRpcRequest> CCallTracker::TrackRequest(unsigned short callId, const char16_t* name,
                                                              CCallbackParams& params) {
    Base::SmartPtr<CTrackedRpcRequest> call =
        new CTrackedRpcRequest(callId, name, params.inputBuffer, params.outputBuffer, TakeIdleEvent());
    Base::ScopeLock hold(&lock_);
    calls_->set_Item(callId, call);
    return call;
}

Base::SmartPtr<Platform::CEvent> CCallTracker::TakeIdleEvent() {
    Base::ScopeLock hold(&lock_);
    if (idleEvents_.empty())
        return nullptr;
    Base::SmartPtr<Platform::CEvent> event = idleEvents_.back();
    idleEvents_.pop_back();
    return event;
}

void CCallTracker::GiveBack(const Base::SmartPtr<Platform::CEvent>& event) {
    if (event.IsNull())
        return;
    Base::ScopeLock hold(&lock_);
    if (idleEvents_.size() < MaxIdleEvents)
        idleEvents_.push_back(event);
}

int CCallTracker::WaitForCallToFinish(Base::SmartPtr<CTrackedRpcRequest> call, CCallbackParams& params,
                                      DWORD timeoutMs) {
    if (call.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument Request is NULL");
    if (timeoutMs == 0)
        return 1;
    // A time-out, a failed wait and a missing event all count as no signal; Finish then learns
    // from the entry what happened.
    const bool signalTaken = call->event && call->event->Wait(timeoutMs) == WAIT_OBJECT_0;
    return Finish(call, params, signalTaken);
}

int CCallTracker::Finish(const Base::SmartPtr<CTrackedRpcRequest>& call, CCallbackParams& params, bool signalTaken) {
    Base::SmartPtr<Platform::CEvent> event = call->event;
    if (!signalTaken) {
        bool gaveUp = false;
        bool signalComing = false;
        {
            // An entry that still names this call was neither answered nor released,
            // so the caller gives up and the entry goes.
            Base::ScopeLock hold(&lock_);
            Base::SmartPtr<CTrackedRpcRequest> entry;
            // The pointer is compared too, because a newer call may have taken over the id and its
            // entry must stay.
            gaveUp = calls_->TryGetValue(call->callId, entry) && entry.get() == call.get();
            if (gaveUp)
                calls_->Remove(call->callId);
            // Still false for a call that a newer one replaced: no signal will come for it, so the
            // endless wait below is skipped.
            signalComing = call->signalPending;
        }
        if (gaveUp) {
            GiveBack(event);
            return 0;
        }
        // Answered or released just as the wait ran out: the signal is on its way and
        // is taken here, so that it cannot wake the event's next call.
        if (signalComing && event && event->Wait(INFINITE) != WAIT_OBJECT_0)
            event = nullptr;
    }
    GiveBack(event);
    params.outputBuffer = call->outputBuffer;
    return call->completed;
}

int CCallTracker::CompleteRequest(unsigned short callId, Base::SmartPtr<Base::ByteArray> output,
                                  Base::SmartPtr<Platform::CEvent>* toSet) {
    Base::SmartPtr<CTrackedRpcRequest> call;
    {
        Base::ScopeLock hold(&lock_);
        if (!calls_->TryGetValue(callId, call))
            return 0;
        calls_->Remove(callId);
        call->outputBuffer = output;
        call->completed = 1;
        // Set in the same locked section that removes the entry, so a caller whose wait ran out
        // finds either its entry or this flag.
        call->signalPending = true;
    }
    if (toSet != nullptr)
        *toSet = call->event;
    else if (call->event)
        call->event->Set();
    return 1;
}

void CCallTracker::ReleaseAll() {
    std::vector<Base::SmartPtr<CTrackedRpcRequest>> released;
    {
        Base::ScopeLock hold(&lock_);
        auto values = calls_->get_Values();
        auto it = values->GetEnumerator();
        while (it->MoveNext()) {
            Base::SmartPtr<CTrackedRpcRequest> call = it->get_Current();
            // Empties the array in place, under the lock: a caller that gives up must first remove
            // its entry there, so it cannot have taken the array back yet.
            call->outputBuffer->Resize(0);
            call->completed = 0;
            call->signalPending = true;
            released.push_back(call);
        }
        calls_->Clear();
    }
    for (const auto& call : released)
        if (call->event)
            call->event->Set();
}

} // namespace Transports
