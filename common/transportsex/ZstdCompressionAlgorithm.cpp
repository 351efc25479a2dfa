/*
 * Compresses and decompresses whole buffers with zstd, using contexts borrowed from the calling
 * thread's CZstdContext. Both calls return 0 on bad arguments, a missing context or a zstd error,
 * and set the output length only on success.
 */
#include "transportsex/ZstdCompressionAlgorithm.h"

#include "transportsex/CompressionBound.h"
#include "transportsex/ZstdContext.h"

#include <zstd.h>

namespace Transports {

unsigned CZstdCompressionAlgorithm::GetMaxCompressedSize(unsigned inputLength) {
    const std::uint64_t n = inputLength;
    // For 1024 bytes: 1024 + 4, then (131072 - 1024) / 2048 = 63 more, so 1091. The extra shrinks
    // as the input grows and is gone from 131072 on; empty input gets 64.
    std::uint64_t bound = n + n / 256;
    if (n < 131072)
        bound += (131072 - n) / 2048;
    return SaturateBound(bound);
}

int CZstdCompressionAlgorithm::Compress(void* output, unsigned outputCapacity, unsigned* outputLength,
                                        const void* input, unsigned inputLength, int level) {
    if (output == nullptr || outputLength == nullptr || (input == nullptr && inputLength != 0))
        return 0;
    ZSTD_CCtx* context = CZstdContext::ForThisThread().GetCompressionContext();
    if (context == nullptr)
        return 0;
    const std::size_t written =
        ZSTD_compressCCtx(context, output, outputCapacity, input, inputLength, ClampLevel(level, 1, 22));
    // zstd returns either a size or an error code in the same value, so this test must come before
    // the value is narrowed and reported as a length.
    if (ZSTD_isError(written))
        return 0;
    *outputLength = static_cast<unsigned>(written);
    return 1;
}

int CZstdCompressionAlgorithm::Decompress(void* output, unsigned outputCapacity, unsigned* outputLength,
                                          const void* input, unsigned inputLength) {
    if (output == nullptr || outputLength == nullptr || input == nullptr)
        return 0;
    ZSTD_DCtx* context = CZstdContext::ForThisThread().GetDecompressionContext();
    if (context == nullptr)
        return 0;
    const std::size_t written = ZSTD_decompressDCtx(context, output, outputCapacity, input, inputLength);
    if (ZSTD_isError(written))
        return 0;
    *outputLength = static_cast<unsigned>(written);
    return 1;
}

} // namespace Transports
