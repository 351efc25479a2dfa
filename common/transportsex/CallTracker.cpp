#include "transportsex/CallTracker.h"

#include "base/Exception.h"
#include "base/ScopeLock.h"

#include <atomic>

namespace Transports {

unsigned short CCallTracker::NextCallId() {
    static std::atomic<std::uint32_t> counter{1};
    return static_cast<unsigned short>(counter.fetch_add(1, std::memory_order_relaxed) + 1);
}

Base::SmartPtr<CTrackedRpcRequest> CCallTracker::TrackRequest(unsigned short callId, const char16_t* name,
                                                              CCallbackParams& params) {
    Base::SmartPtr<CTrackedRpcRequest> call =
        new CTrackedRpcRequest(callId, name, params.inputBuffer, params.outputBuffer);
    Base::ScopeLock hold(&lock_);
    calls_->set_Item(callId, call);
    return call;
}

int CCallTracker::WaitForCallToFinish(Base::SmartPtr<CTrackedRpcRequest> call, CCallbackParams& params,
                                      DWORD timeoutMs) {
    if (call.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument Request is NULL");
    if (timeoutMs == 0)
        return 1;
    if (call->event)
        call->event->Wait(timeoutMs);
    // Whatever ended the wait, the lock decides: an entry that still names this call
    // was neither answered nor released, so the caller gives up and the entry goes.
    Base::ScopeLock hold(&lock_);
    Base::SmartPtr<CTrackedRpcRequest> entry;
    if (calls_->TryGetValue(call->callId, entry) && entry.get() == call.get()) {
        calls_->Remove(call->callId);
        return 0;
    }
    params.outputBuffer = call->outputBuffer;
    return call->completed;
}

int CCallTracker::CompleteRequest(unsigned short callId, Base::SmartPtr<Base::ByteArray> output) {
    Base::ScopeLock hold(&lock_);
    Base::SmartPtr<CTrackedRpcRequest> call;
    if (!calls_->TryGetValue(callId, call))
        return 0;
    calls_->Remove(callId);
    call->outputBuffer = output;
    call->completed = 1;
    if (call->event)
        call->event->Set();
    return 1;
}

void CCallTracker::ReleaseAll() {
    Base::ScopeLock hold(&lock_);
    auto values = calls_->get_Values();
    auto it = values->GetEnumerator();
    while (it->MoveNext()) {
        Base::SmartPtr<CTrackedRpcRequest> call = it->get_Current();
        call->outputBuffer->Resize(0);
        call->completed = 0;
        if (call->event)
            call->event->Set();
    }
    calls_->Clear();
}

} // namespace Transports
