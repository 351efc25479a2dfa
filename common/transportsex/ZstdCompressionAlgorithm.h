#pragma once
#include "transportsex/CompressionAlgorithm.h"

namespace Transports {

// zstd frames, one shot, in the calling thread's own contexts (CZstdContext), so no
// lock is needed however many threads compress at once. Levels are clamped to 1..22.
class CZstdCompressionAlgorithm : public CCompressionAlgorithm {
public:
    unsigned GetMaxCompressedSize(unsigned inputLength) override;
    int Compress(void* output, unsigned outputCapacity, unsigned* outputLength, const void* input,
                 unsigned inputLength, int level) override;
    int Decompress(void* output, unsigned outputCapacity, unsigned* outputLength, const void* input,
                   unsigned inputLength) override;
};

} // namespace Transports
