/*
 * Builds an outgoing call that its caller can wait on, holding the buffer for the answer and
 * either the event passed in or a newly made one.
 */
#include "transportsex/TrackedRpcRequest.h"

#include "base/Exception.h"

namespace Transports {

CTrackedRpcRequest::CTrackedRpcRequest(unsigned short id, const char16_t* name,
                                       Base::SmartPtr<Base::ByteArray> input, Base::SmartPtr<Base::ByteArray> output,
                                       Base::SmartPtr<Platform::CEvent> reused)
    : CRpcRequest(id, name, input) {
    if (output.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument outputBuffer is NULL");
    outputBuffer = output;
    event = reused ? reused : Platform::CEvent::Create(false, false);
}

} // namespace Transports
