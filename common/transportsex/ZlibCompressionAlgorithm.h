/*
 * Declares the zlib codec, which keeps no state of its own between calls.
 */
#pragma once
#include "transportsex/CompressionAlgorithm.h"

namespace Transports {

// zlib stream format (compress2 / uncompress); levels are clamped to 1..9.
class CZlibCompressionAlgorithm : public CCompressionAlgorithm {
public:
    unsigned GetMaxCompressedSize(unsigned inputLength) override;
    int Compress(void* output, unsigned outputCapacity, unsigned* outputLength, const void* input,
                 unsigned inputLength, int level) override;
    // Needs an output buffer big enough for the whole original data; one too small makes the call
    // return 0, with no partial result reported.
    int Decompress(void* output, unsigned outputCapacity, unsigned* outputLength, const void* input,
                   unsigned inputLength) override;
};

} // namespace Transports
