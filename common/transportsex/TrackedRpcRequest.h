#pragma once
#include "platform/Event.h"
#include "transportsex/RpcRequest.h"

namespace Transports {

class CCallTracker;

// An outgoing call whose caller waits for the answer. The tracker writes `completed`
// and `outputBuffer` under its lock, marks `signalPending`, and signals `event` once it
// has let go of the lock; the caller reads them after its wait took that signal.
class CTrackedRpcRequest : public CRpcRequest {
public:
    // As CRpcRequest; `output` must be non-null ("Argument outputBuffer is NULL") and
    // becomes the call's outputBuffer. `event` is an unsignalled auto-reset event to
    // reuse; without one a new one is made. The event is null when the system has no
    // event left, and the caller then does not wait.
    CTrackedRpcRequest(unsigned short id, const char16_t* name, Base::SmartPtr<Base::ByteArray> input,
                       Base::SmartPtr<Base::ByteArray> output, Base::SmartPtr<Platform::CEvent> event = nullptr);

    int completed = 0;
    // Set under the tracker's lock by whoever took the call out to answer or release it:
    // `event` is then signalled once.
    bool signalPending = false;
    Base::SmartPtr<Platform::CEvent> event;
};

} // namespace Transports
