#include "transportsex/RpcRequest.h"

#include "base/Exception.h"

namespace Transports {

CRpcRequest::CRpcRequest(unsigned short id, const char16_t* name, Base::SmartPtr<Base::ByteArray> input)
    : callId(id) {
    if (name == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument callbackName is NULL");
    if (input.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument inputBuffer is NULL");
    functionName = name;
    inputBuffer = input;
    outputBuffer = new Base::ByteArray();
}

} // namespace Transports
