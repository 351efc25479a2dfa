#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"

namespace Transports {

class CRpcRequest;

// Whatever sends the answers of finished incoming calls back to the peer; the
// dispatcher knows its channel only through this.
class ICallResponseAgent : public virtual Base::Object {
public:
    virtual int SendResponse(Base::SmartPtr<CRpcRequest> request) = 0;
};

} // namespace Transports
