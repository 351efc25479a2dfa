#include "transportsex/SnappyCompressionAlgorithm.h"

#include "transportsex/CompressionBound.h"

#include <snappy.h>

namespace Transports {

unsigned CSnappyCompressionAlgorithm::GetMaxCompressedSize(unsigned inputLength) {
    const std::uint64_t n = inputLength;
    return SaturateBound(32 + n + n / 6);
}

int CSnappyCompressionAlgorithm::Compress(void* output, unsigned outputCapacity, unsigned* outputLength,
                                          const void* input, unsigned inputLength, int /*level*/) {
    if (output == nullptr || outputLength == nullptr || (input == nullptr && inputLength != 0))
        return 0;
    // Snappy writes unchecked up to its bound, so a smaller buffer is refused up front.
    if (outputCapacity < snappy::MaxCompressedLength(inputLength))
        return 0;
    std::size_t written = 0;
    snappy::RawCompress(static_cast<const char*>(input), inputLength, static_cast<char*>(output), &written);
    *outputLength = static_cast<unsigned>(written);
    return 1;
}

int CSnappyCompressionAlgorithm::Decompress(void* output, unsigned outputCapacity, unsigned* outputLength,
                                            const void* input, unsigned inputLength) {
    if (output == nullptr || outputLength == nullptr || input == nullptr)
        return 0;
    std::size_t expected = 0;
    const char* in = static_cast<const char*>(input);
    if (!snappy::GetUncompressedLength(in, inputLength, &expected) || expected > outputCapacity)
        return 0;
    if (!snappy::RawUncompress(in, inputLength, static_cast<char*>(output)))
        return 0;
    *outputLength = static_cast<unsigned>(expected);
    return 1;
}

} // namespace Transports
