#pragma once
#include "transportsex/CompressionAlgorithm.h"

namespace Transports {

// Snappy raw format (no framing). The level is ignored.
class CSnappyCompressionAlgorithm : public CCompressionAlgorithm {
public:
    unsigned GetMaxCompressedSize(unsigned inputLength) override;
    int Compress(void* output, unsigned outputCapacity, unsigned* outputLength, const void* input,
                 unsigned inputLength, int level) override;
    int Decompress(void* output, unsigned outputCapacity, unsigned* outputLength, const void* input,
                   unsigned inputLength) override;
};

} // namespace Transports
