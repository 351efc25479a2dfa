/*
 * Copies the request's bytes into the answer's buffer by pointer and length, without interpreting
 * them.
 */
#include "zelviolib/sync/CEchoCallback.h"

namespace ZelvioLib {

void CEchoCallback::Invoke(Transports::CCallbackParams& params) {
    const Base::ByteArray& input = *params.inputBuffer;
    params.outputBuffer->CopyFrom(input.get_Data(), input.get_Length());
}

} // namespace ZelvioLib
