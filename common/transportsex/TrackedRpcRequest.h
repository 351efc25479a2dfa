#pragma once
#include "platform/Event.h"
#include "transportsex/RpcRequest.h"

namespace Transports {

class CCallTracker;

// An outgoing call whose caller waits for the answer. The tracker writes `completed`
// and `outputBuffer` under its lock and then signals `event`; the caller reads them
// under the same lock once it wakes.
class CTrackedRpcRequest : public CRpcRequest {
public:
    // As CRpcRequest; `output` must be non-null ("Argument outputBuffer is NULL") and
    // becomes the call's outputBuffer. The event is auto-reset and starts unsignalled;
    // it is null when the system has no event left, and the caller then does not wait.
    CTrackedRpcRequest(unsigned short id, const char16_t* name, Base::SmartPtr<Base::ByteArray> input,
                       Base::SmartPtr<Base::ByteArray> output);

    int completed = 0;
    Base::SmartPtr<Platform::CEvent> event;
};

} // namespace Transports
