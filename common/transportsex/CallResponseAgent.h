#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"

#include <cstdint>

namespace Transports {

class CRpcRequest;

// Whatever sends the answers of finished incoming calls back to the peer; the
// dispatcher knows its channel only through this.
class ICallResponseAgent : public virtual Base::Object {
public:
    virtual int SendResponse(Base::SmartPtr<CRpcRequest> request) = 0;
    // The memory an answer of answerBytes may take until it is queued: the answer, and
    // what the agent makes of it on the way (a compressed copy).
    virtual std::uint64_t GetAnswerCost(std::uint64_t answerBytes) { return answerBytes; }
};

} // namespace Transports
