/*
 * Holds the buffers of one call: construction refuses a null one, and SetOutput replaces the
 * answer reference instead of filling the array given at first.
 */
#include "transportsex/CallbackParams.h"

#include "base/Exception.h"

namespace Transports {

CCallbackParams::CCallbackParams(Base::SmartPtr<Base::ByteArray> input, Base::SmartPtr<Base::ByteArray> output) {
    if (input.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument inputBuffer is NULL");
    if (output.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument outputBuffer is NULL");
    inputBuffer = input;
    outputBuffer = output;
}

// A reference taken to outputBuffer before this call still names the earlier array.
void CCallbackParams::SetOutput(Base::MemoryStream* stream) {
    if (stream == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument stream is NULL");
    outputBuffer = stream->ToArray();
}

} // namespace Transports
