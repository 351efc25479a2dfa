#pragma once
#include "base/ByteArray.h"
#include "base/MemoryStream.h"
#include "base/SmartPtr.h"

#include <cstdint>

namespace Transports {

// The two buffers of one remote call: the call's data, and the answer.
class CCallbackParams : public virtual Base::Object {
public:
    // Both must be non-null: ArgumentNullException "Argument inputBuffer is NULL",
    // "Argument outputBuffer is NULL".
    CCallbackParams(Base::SmartPtr<Base::ByteArray> input, Base::SmartPtr<Base::ByteArray> output);

    // Makes the stream's own storage, trimmed to what was written, the answer (no
    // copy; the stream must not be written afterwards). A null stream throws
    // ArgumentNullException "Argument stream is NULL".
    void SetOutput(Base::MemoryStream* stream);

    Base::SmartPtr<Base::ByteArray> inputBuffer;
    Base::SmartPtr<Base::ByteArray> outputBuffer;
    // Whether the dispatcher judged the call's answer bound before it ran
    // (CChannelCallback::GetAnswerBound), and the most answer bytes it admitted then;
    // no limit otherwise.
    bool answerBounded = false;
    std::uint64_t answerLimit = UINT64_MAX;
    // What the procedure's GetAnswerBound opened for its Invoke (a folder judged and
    // counted), so that the call acts on what its bound was judged from rather than
    // looking the request up again; released with the call.
    Base::SmartPtr<Base::Object> prepared;
};

} // namespace Transports
