#pragma once
#include "base/ByteArray.h"
#include "base/SmartPtr.h"
#include "base/String.h"

namespace Transports {

// One remote call, incoming or outgoing: its id, procedure name and the two buffers.
class CRpcRequest : public virtual Base::Object {
public:
    // A null name throws ArgumentNullException "Argument callbackName is NULL", a null
    // input "Argument inputBuffer is NULL". The output starts as a new empty array.
    CRpcRequest(unsigned short id, const char16_t* name, Base::SmartPtr<Base::ByteArray> input);

    unsigned short callId;
    Base::String functionName;
    Base::SmartPtr<Base::ByteArray> inputBuffer;
    Base::SmartPtr<Base::ByteArray> outputBuffer;
    // The receiving channel's session the call arrived in: its answer goes to that
    // session's peer or nowhere.
    unsigned session = 0;
};

} // namespace Transports
