/*
 * Wraps zlib's one-shot calls behind the codec interface. A caller sizes its buffer with the
 * bound, then compresses or decompresses into it; both calls return 1 and set the length, or
 * return 0 and leave the length as it was.
 */
#include "transportsex/ZlibCompressionAlgorithm.h"

#include "transportsex/CompressionBound.h"

#include <zlib.h>

namespace Transports {

unsigned CZlibCompressionAlgorithm::GetMaxCompressedSize(unsigned inputLength) {
    const std::uint64_t n = inputLength;
    // Summed in 64 bits, since lengths near the top of the unsigned range would wrap in 32. For
    // 65536 bytes: 65536 + 16 + 4 + 0 + 13 = 65569.
    return SaturateBound(n + n / 4096 + n / 16384 + n / 33554432 + 13);
}

int CZlibCompressionAlgorithm::Compress(void* output, unsigned outputCapacity, unsigned* outputLength,
                                        const void* input, unsigned inputLength, int level) {
    if (output == nullptr || outputLength == nullptr || (input == nullptr && inputLength != 0))
        return 0;
    // zlib reads this as the room available and overwrites it with the bytes written.
    uLongf written = outputCapacity;
    if (compress2(static_cast<Bytef*>(output), &written, static_cast<const Bytef*>(input), inputLength,
                  ClampLevel(level, 1, 9)) != Z_OK)
        return 0;
    *outputLength = static_cast<unsigned>(written);
    return 1;
}

int CZlibCompressionAlgorithm::Decompress(void* output, unsigned outputCapacity, unsigned* outputLength,
                                          const void* input, unsigned inputLength) {
    // Null input is refused even at length 0, as empty data still compresses to a non-empty
    // stream.
    if (output == nullptr || outputLength == nullptr || input == nullptr)
        return 0;
    uLongf written = outputCapacity;
    if (uncompress(static_cast<Bytef*>(output), &written, static_cast<const Bytef*>(input), inputLength) != Z_OK)
        return 0;
    *outputLength = static_cast<unsigned>(written);
    return 1;
}

} // namespace Transports
