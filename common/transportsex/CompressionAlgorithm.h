#pragma once
#include "base/Object.h"

namespace Transports {

// One compression library behind a buffer-to-buffer interface. Implementations hold
// no state of their own, so one object serves every thread at once.
class CCompressionAlgorithm : public virtual Base::Object {
public:
    // The largest output Compress can produce for inputLength bytes.
    virtual unsigned GetMaxCompressedSize(unsigned inputLength) = 0;
    // 1 with the compressed size in *outputLength, or 0. Fails rather than write past
    // outputCapacity.
    virtual int Compress(void* output, unsigned outputCapacity, unsigned* outputLength, const void* input,
                         unsigned inputLength, int level) = 0;
    // 1 with the number of bytes produced in *outputLength, or 0 (corrupt input, or
    // more output than outputCapacity).
    virtual int Decompress(void* output, unsigned outputCapacity, unsigned* outputLength, const void* input,
                           unsigned inputLength) = 0;
};

} // namespace Transports
