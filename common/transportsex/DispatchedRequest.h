#pragma once
#include "transportsex/ChannelCallback.h"
#include "transportsex/RpcRequest.h"

namespace Transports {

// An incoming call waiting for a dispatcher thread, with the procedure it was
// queued for (unregistering the name later does not take that procedure away).
class CDispatchedRequest : public virtual Base::Object {
public:
    // "Argument request is NULL", "Argument callback is NULL".
    CDispatchedRequest(Base::SmartPtr<CRpcRequest> request, Base::SmartPtr<CChannelCallback> callback);
    // The notice that the connection ended, for callback; "Argument callback is NULL".
    explicit CDispatchedRequest(Base::SmartPtr<CChannelCallback> callback);

    Base::SmartPtr<CRpcRequest> request; // null for the notice that the connection ended
    Base::SmartPtr<CChannelCallback> callback;
    // The dispatcher's count of cleared queues when the call was queued: a call queued
    // before the last ClearQueued belongs to a connection that is gone and never runs.
    unsigned epoch = 0;
};

} // namespace Transports
